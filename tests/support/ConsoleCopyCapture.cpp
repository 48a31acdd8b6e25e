#include "support/ConsoleCopyCapture.h"

#include "runtime/Log.h"
#include "runtime/ZonLogger.h"

#include <gtest/gtest.h>

namespace testsupport {

void drainConsoleCopy() {
    // Far beyond what the writer needs on a loaded machine: only a writer that never ends waits
    // this long.
    constexpr int drainMs = 20000;
    zon::ZonLogger* logger = zon::getLogger();
    EXPECT_TRUE(logger == nullptr || logger->flushConsole(drainMs))
        << "the console copy kept lines unwritten";
}

std::string capturedStdout() {
    drainConsoleCopy();
    return testing::internal::GetCapturedStdout();
}

std::string capturedStderr() {
    drainConsoleCopy();
    return testing::internal::GetCapturedStderr();
}

} // namespace testsupport
