// Lines on the process's standard output and error, written to their descriptors (on Windows
// their handles) directly, past the C library's streams: a thread that blocks in this write (a
// console or pipe that is not read) holds no stream lock and leaves no buffered bytes, so neither
// another thread's output nor the process's exit, which flushes the streams, waits for it.
#pragma once

#include <string>

namespace platform {

// Writes the text and the system's line end. False when not every byte could be written.
bool writeStandardOutputLine(const std::string& text);
bool writeStandardErrorLine(const std::string& text);

} // namespace platform
