// Lines for the log and the console hold texts from outside (request fields, USB string
// descriptors). Each line written there stays one line without control characters: every byte
// below 0x20 and the byte 0x7F is written as "\xHH", two upper-case hex digits (a line feed as
// "\x0A", an escape as "\x1B"). No shorter forms such as "\n" or "\t": Windows paths are full of
// "\n", "\t" and "\r" ("C:\temp\new"), which would then read like escaped control bytes.
// Backslashes stay as they are, so a line without control bytes is written exactly as it is;
// the price is that a literal "\x0A" in a text reads the same as an escaped line feed.
// Bytes from 0x80 up (UTF-8) are left alone.
#pragma once

#include <string>

namespace zon {

// True when the text holds a byte below 0x20 or the byte 0x7F.
bool hasControlBytes(const std::string& text);

// Replaces each control byte of the text by its "\xHH" form. A text without one is left as it
// is: one scan, no copy.
void escapeControlBytes(std::string& text);

} // namespace zon
