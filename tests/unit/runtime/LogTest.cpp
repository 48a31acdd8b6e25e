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

#include "runtime/LogTopics.h"

namespace {
struct MaskGuard {
    ~MaskGuard() { traceTopicMask = debugTopicMask = 0; }
};
} // namespace

TEST(LogTopics, NamesFollowStorageOrderAndEnableMasks) {
    MaskGuard guard;
    EXPECT_EQ(logTopicNames(~0ULL, false), "");
    traceTopicMask = topic::CONF | topic::NET;
    EXPECT_EQ(logTopicNames(topic::CONF | topic::NET | topic::VH, true), "CONF,NET");
    EXPECT_EQ(logTopicNames(topic::CONF | topic::NET | topic::VH, false), "");
    traceTopicMask = ~0ULL;
    EXPECT_EQ(logTopicNames(0x100, true), "");
    EXPECT_EQ(logTopicNames(topic::SSL | topic::NET | topic::SMGNT, true), "SMGNT,SSL,NET");
}

TEST(LogTopics, LineFormsWithoutLogger) {
    MaskGuard guard;
    testsupport::LogCapture capture;
    topicDebug(topic::VH, "dropped");
    topicTrace(topic::VH, "dropped");
    topicError(topic::VH, "kept");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"EE: kept"});

    capture.clear();
    debugTopicMask = topic::VH | topic::CONF;
    topicDebug(topic::VH, "promoted");
    topicTrace(topic::VH, "still dropped");
    topicWarning(topic::CONF, "warned");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"II: VH:promoted", "WW: CONF:warned"}));
}
