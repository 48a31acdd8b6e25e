// Captured standard output and error of a test whose process logger has a console copy. The copy
// writes from a thread of its own (runtime/ConsoleCopyChannel.h), so a capture ended as soon as
// the lines were logged can lack the last of them: these end it once the copy has written them.
#pragma once

#include <string>

namespace testsupport {

// Waits (bounded) until the process logger has written every line that it holds for standard
// output and error (ZonLogger::flushConsole); a test failure when it has not. Nothing to wait
// for without a logger.
void drainConsoleCopy();

// Ends the capture of testing::internal::CaptureStdout (CaptureStderr) after drainConsoleCopy,
// and answers what it holds.
std::string capturedStdout();
std::string capturedStderr();

} // namespace testsupport
