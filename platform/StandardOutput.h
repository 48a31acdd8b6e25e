// Lines on the process's standard output, written to its descriptor (on Windows its handle)
// directly, past the C library's stream: a thread that blocks in this write (a console that is
// not read) holds no stream lock and leaves no buffered bytes, so neither another thread's
// output nor the process's exit, which flushes the streams, waits for it.
#pragma once

#include <string>

namespace platform {

// Writes the text and the system's line end. False when not every byte could be written.
bool writeStandardOutputLine(const std::string& text);

} // namespace platform
