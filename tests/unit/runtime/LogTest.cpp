#include "runtime/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;

TEST(LevelFunctions, PrintConsoleFormWithoutLogger) {
    testing::internal::CaptureStdout();
    logFatal("x");
    logCritical("x");
    logError("x");
    logWarning("x");
    logNotice("x");
    logInfo("x");
    logDebug("x");
    logTrace("x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FF: x\nCC: x\nEE: x\nWW: x\nNN: x\nII: x\nDD: x\nTT: x\n");
    EXPECT_FALSE(isDebugEnabled(getLogger()));
    EXPECT_FALSE(isTraceEnabled(getLogger()));
}
