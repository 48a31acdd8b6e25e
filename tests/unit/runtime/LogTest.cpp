/*
 * Tests the process-wide level functions logFatal through logTrace. With no logger set, each
 * prints its text to standard output after a doubled level letter. Once setProcessLogger installs
 * a ZonLogger, the line goes to that logger's console and file channels instead. Both paths turn
 * control bytes into \xHH, so an outside text can neither add a line nor send terminal escapes.
 * The LogTopics tests check logTopicNames and the topic functions, which read the global
 * traceTopicMask and debugTopicMask.
 */
#include "runtime/Log.h"
#include "runtime/ZonLogger.h"
#include "support/ConsoleCopyCapture.h"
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
    // Without a logger, debug and trace count as disabled even though logDebug and logTrace above
    // still printed their lines.
    EXPECT_FALSE(isDebugEnabled(getLogger()));
    EXPECT_FALSE(isTraceEnabled(getLogger()));
}

// Texts from outside must not forge lines nor reach the terminal as escapes.
TEST(LevelFunctions, ConsoleLinesStayOneLineWithoutControlBytes) {
    testsupport::LogCapture capture;
    testing::internal::CaptureStdout();
    // Unescaped, the newline would start a second line that copies the file's line layout and
    // reads as a fatal entry. Written as \x0A, it stays inside the one error line.
    logError("Can't find device 9-9\n2026-01-01 00:00:00.000:FF:(0):Fatal: forged");
    logWarning("C:\\temp\\new");
    logInfo("Logi Mo\x1b[31muse\r");
    logDebug("a\tb");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "EE: Can't find device 9-9\\x0A2026-01-01 00:00:00.000:FF:(0):Fatal: forged\n"
              "WW: C:\\temp\\new\n"
              "II: Logi Mo\\x1B[31muse\\x0D\n"
              "DD: a\\x09b\n");
    // The observer sees the lines as they are written.
    EXPECT_TRUE(capture.has("WW: C:\\temp\\new"));
    EXPECT_TRUE(capture.has("DD: a\\x09b"));
}

TEST(LevelFunctions, LoggerLinesStayOneLineInTheFileAndOnTheConsole) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "escape.log";
    ZonLogger logger(&Poco::Logger::get("EscapeTest"));
    logger.openConsole();
    // In the pattern, Poco's %q is the one-letter priority, so "%q%q" gives the same doubled
    // letter as the console. A file line reads "EE:(0):text".
    logger.openFile(path, "16384", "4", "%q%q:(0):%t");
    logger.setLevel("debug");
    // From here the level functions go through this logger. It is unset again before the local
    // logger is destroyed.
    setProcessLogger(&logger);
    testing::internal::CaptureStdout();
    logError("9-9\n2026-01-01 00:00:00.000:FF:(0):Fatal: forged");
    logDebug("plain C:\\new");
    const std::string console = testsupport::capturedStdout();
    setProcessLogger(nullptr);
    // Dropping the channel releases the file before it is read back.
    logger.pocoLogger().setChannel(nullptr);

    EXPECT_EQ(console, "EE: 9-9\\x0A2026-01-01 00:00:00.000:FF:(0):Fatal: forged\n"
                       "DD: plain C:\\new\n");
    // POCO's file channel ends its lines as the system does.
#if defined(_WIN32)
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    EXPECT_EQ(testsupport::readFile(path),
              "EE:(0):9-9\\x0A2026-01-01 00:00:00.000:FF:(0):Fatal: forged" + end +
                  "DD:(0):plain C:\\new" + end);
}

#include "runtime/LogTopics.h"

namespace {
// Resets both global masks to zero when a test leaves, even early, so no test sees masks that
// another one set.
struct MaskGuard {
    ~MaskGuard() { traceTopicMask = debugTopicMask = 0; }
};
} // namespace

TEST(LogTopics, NamesFollowStorageOrderAndEnableMasks) {
    MaskGuard guard;
    // With false the debug mask is consulted, and it is zero, so no name is given even for all 64
    // bits.
    EXPECT_EQ(logTopicNames(~0ULL, false), "");
    traceTopicMask = topic::CONF | topic::NET;
    // Only bits set both in the argument and in the trace mask are named: VH is asked for but not
    // enabled.
    EXPECT_EQ(logTopicNames(topic::CONF | topic::NET | topic::VH, true), "CONF,NET");
    EXPECT_EQ(logTopicNames(topic::CONF | topic::NET | topic::VH, false), "");
    traceTopicMask = ~0ULL;
    // Bit 0x100 yields no name even with every trace bit enabled.
    EXPECT_EQ(logTopicNames(0x100, true), "");
    // Names come out in table order, not in the order of the argument's bits.
    EXPECT_EQ(logTopicNames(topic::SSL | topic::NET | topic::SMGNT, true), "SMGNT,SSL,NET");
}

TEST(LogTopics, LineFormsWithoutLogger) {
    MaskGuard guard;
    testsupport::LogCapture capture;
    // With both masks zero, topic debug and trace lines are dropped. The error is still written,
    // with no topic prefix.
    topicDebug(topic::VH, "dropped");
    topicTrace(topic::VH, "dropped");
    topicError(topic::VH, "kept");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"EE: kept"});

    capture.clear();
    debugTopicMask = topic::VH | topic::CONF;
    // A topic in the debug mask turns its debug line into an information line prefixed with the
    // topic name. Trace stays dropped because the trace mask is still zero.
    topicDebug(topic::VH, "promoted");
    topicTrace(topic::VH, "still dropped");
    topicWarning(topic::CONF, "warned");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"II: VH:promoted", "WW: CONF:warned"}));
}
