/*
 * Tests the daemon's log file and its logger: opening with a banner, filtering by level, rotation
 * and purge settings taken from configuration, choosing the file name, and falling back to a dated
 * file in the temp folder when the asked file can't be written. Each test builds its configuration
 * with LogSetup and reads the log back from disk, and console copies come from captured stdout.
 * The tests reach the process logger through getLogger() after opening. The last tests drive
 * ZonLogger directly on a Poco logger with a name of their own.
 */
#include "app/daemon/DaemonLog.h"

#include "DaemonLogSetup.h"
#include "runtime/Log.h"
#include "runtime/ZonLogger.h"
#include "support/ConsoleCopyCapture.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <cstdint>
#include <regex>

using namespace zon;
using testsupport::capturedStderr;
using testsupport::capturedStdout;
using testsupport::LogSetup;
using testsupport::namesIn;
using testsupport::nativeForm;
using testsupport::readFile;
using testsupport::TempDir;

TEST(LogFile, LevelFiltersAfterTheLogIsOpen) {
    LogSetup setup;
    const std::string path = setup.dir.path() + "daemon.log";
    testing::internal::CaptureStdout();
    // With no level configured, information is in force: debug lines are filtered and information
    // lines pass. The console gets a copy of each shown line with the prefix 'II: '.
    ASSERT_TRUE(openLog("the banner", path));
    logDebug("hidden at information");
    logInfo("shown at information");
    // Verbose (7) is above information (6) but below debug (8), so a debug line is still dropped
    // after the change.
    setLogLevel("verbose", true);
    logDebug("hidden at verbose");
    logInfo("shown at verbose");
    setLogLevel("none", true);
    logFatal("hidden at none");
    // An unknown name is refused and the level stays at none, so even a fatal line stays out.
    setLogLevel("nonsense", true);
    logFatal("still hidden: a refused level changes nothing");
    const std::string console = capturedStdout();

    const std::string log = readFile(path);
    // ':II:(' is the marker an information line carries in the file, unlike the console's 'II: '.
    EXPECT_NE(log.find(":II:("), std::string::npos);
    for (const char* shown : {"the banner", "shown at information", "shown at verbose"}) {
        EXPECT_NE(log.find(shown), std::string::npos) << shown;
        EXPECT_NE(console.find(std::string("II: ") + shown + "\n"), std::string::npos) << shown;
    }
    for (const char* hidden : {"hidden at", "still hidden"})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
    EXPECT_TRUE(isDebugEnabled(getLogger()) == false);
}

TEST(LogFile, BannerBelowTheConfiguredLevelIsNotWritten) {
    // Configuration sets warning, so the banner, written at information, is dropped: openLog still
    // succeeds and the file exists but stays empty.
    LogSetup setup("<Server><Log><Level>warning</Level></Log></Server>");
    const std::string path = setup.dir.path() + "daemon.log";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(openLog("the banner", path));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(getLogger()->level(), LogWarning);
}

TEST(LogFile, RotationEntriesReachTheChannelAndAServiceHasNoConsoleCopy) {
    LogSetup setup;
    // FileSize is in kilobytes, as the rotation property '16384 K' shows, and FileNumber becomes
    // the purge count of kept archives.
    setup.fixture.addXml(
        "<config><Client><Log><FileSize>16384</FileSize><FileNumber>1</FileNumber></Log></Client>"
        "</config>");
    // Running as a service turns off the console copy, so stdout stays empty while the file still
    // gets the warning with its ':WW:(' marker.
    setup.fixture.set("application.runAsService", "true");
    const std::string path = setup.dir.path() + "daemon.log";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(initLogFile("the banner", path));
    logWarning("a warning");
    EXPECT_EQ(capturedStdout(), "");
    EXPECT_NE(readFile(path).find(":WW:("), std::string::npos);
    LogFileChannel* channel = getLogger()->fileChannel();
    EXPECT_EQ(channel->getProperty("rotation"), "16384 K");
    EXPECT_EQ(channel->getProperty("purgeCount"), "1");
}

TEST(LogFile, NameFromArgumentConfigurationOrDefault) {
    {
        LogSetup setup("<Server><Log><FileName>configured.log</FileName></Log></Server>");
        // An empty argument takes the configured FileName and places it in the log folder.
        EXPECT_TRUE(logFileNameEntry(""));
        EXPECT_EQ(currentLogFilePath(), setup.logFolder() + "configured.log");
        // A bare name given as the argument wins over configuration and also lands in the log
        // folder.
        EXPECT_TRUE(logFileNameEntry("given.log"));
        EXPECT_EQ(currentLogFilePath(), setup.logFolder() + "given.log");
        // An absolute path stays outside the log folder and is normalized, so 'sub/..' drops out.
        EXPECT_TRUE(logFileNameEntry(setup.temp.path() + nativeForm("sub/../abs.log")));
        EXPECT_EQ(currentLogFilePath(), setup.temp.path() + "abs.log");
    }
}

TEST(LogFile, DefaultNameInTheLogFolder) {
    LogSetup setup;
    // With no name configured, the default name is used, in the log folder.
    EXPECT_TRUE(logFileNameEntry(""));
    EXPECT_EQ(currentLogFilePath(), setup.logFolder() + "velmora-client.log");
}

TEST(LogFile, MissingFolderFallsBackToADatedFileInTheTempFolder) {
    LogSetup setup;
    // The parent folder doesn't exist, so the open fails and the log moves to the test's temp
    // folder.
    const std::string path = setup.dir.path() + nativeForm("missing/daemon.log");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(initLogFile("the banner", path));
    const std::string console = capturedStdout();

#if defined(_WIN32)
    // The error number expected in the first console line differs between Windows and other hosts.
    const std::string missingFolder = "3"; // the path, not only the file, is missing
#else
    const std::string missingFolder = "2";
#endif
    EXPECT_EQ(console.rfind("EE: Can't open file '" + path + "', " + missingFolder + ", ", 0), 0u)
        << console;
    EXPECT_NE(console.find("\nCan't log to " + path + "\n"), std::string::npos) << console;
    // The fallback keeps the stem 'daemon' and adds the date and the time to the second, as
    // YYYY-MM-DD-HHMMSS.
    const std::regex dated(R"(daemon-\d{4}-\d\d-\d\d-\d{6}\.log)");
    const auto files = namesIn(setup.temp.path());
    // The temp folder belongs to this test alone, so the fallback must be the only file in it.
    ASSERT_EQ(files.size(), 1u);
    const std::string& file = *files.begin();
    EXPECT_TRUE(std::regex_match(file, dated)) << file;
    EXPECT_EQ(currentLogFilePath(), setup.temp.path() + file);
    EXPECT_NE(console.find("II: Logfile is " + currentLogFilePath() + "\n"), std::string::npos);
    EXPECT_NE(readFile(currentLogFilePath()).find("the banner"), std::string::npos);
}

TEST(LogFile, ReadOnlyFileFallsBack) {
    LogSetup setup;
    // The file exists but is read-only, so it can't be opened for writing.
    const std::string path = setup.dir.write("ro.log", "old\n");
    Poco::File(path).setReadOnly(true);
    testing::internal::CaptureStdout();
    // initLogFile still succeeds because the fallback opened. The console starts with the refusal,
    // and the old content is left untouched.
    EXPECT_TRUE(initLogFile("the banner", path));
    const std::string console = capturedStdout();
    EXPECT_EQ(console.rfind("Can't log to " + path + "\n", 0), 0u) << console;
    EXPECT_EQ(readFile(path), "old\n");
    // The fallback takes the file's stem and a dash, in the temp folder.
    EXPECT_EQ(currentLogFilePath().rfind(setup.temp.path() + "ro-", 0), 0u);
    // Windows removes no read-only file.
    Poco::File(path).setReadOnly(false);
}

#if defined(_WIN32)
// Windows keeps a file from a second writer while its opener shares no writing (a running
// daemon's log, an editor): the log opens in the fallback, a file of this user's own.
TEST(LogFile, AFileHeldWithoutWriteSharingFallsBack) {
    LogSetup setup;
    const std::string path = setup.dir.write("held.log", "");
    // The holder keeps the file open for appending for the whole test, so the log's own open is
    // refused.
    Poco::FileOutputStream holder(path, std::ios::app);
    ASSERT_TRUE(holder.good());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(initLogFile("the banner", path));
    capturedStderr();
    const std::string console = capturedStdout();
    // The fallback follows the read-only case's naming, under 'held-'.
    EXPECT_EQ(currentLogFilePath().rfind(setup.temp.path() + "held-", 0), 0u)
        << currentLogFilePath();
    EXPECT_NE(console.find("II: Logfile is " + currentLogFilePath() + "\n"), std::string::npos)
        << console;
    // A held file is not reported as one owned by another user.
    EXPECT_EQ(console.find("belongs to another user"), std::string::npos) << console;
    EXPECT_NE(readFile(currentLogFilePath()).find("the banner"), std::string::npos);
}
#endif

namespace {
// A channel whose every write fails, as a full disk or a vanished file would.
class FailingChannel : public Poco::Channel {
public:
    void log(const Poco::Message&) override { throw Poco::WriteFileException("daemon.log"); }
};
} // namespace

TEST(LogFile, FailingChannelNeitherThrowsNorPassesForAWrittenBanner) {
    // The logger writes through the failing channel. setProcessLogger makes it the logger behind
    // the free log functions used below.
    auto* logger = new ZonLogger(&Poco::Logger::get("FailingTest"));
    logger->pocoLogger().setChannel(new FailingChannel);
    logger->setLevel("information");
    setProcessLogger(logger);
    testing::internal::CaptureStderr();
    // A failed write is reported on stderr, not thrown, so the caller keeps running.
    EXPECT_NO_THROW(logError("lost line"));
    // logInfoIfAny tells whether the line was written: false when the channel threw, true for an
    // empty text that needs no write.
    EXPECT_FALSE(logInfoIfAny("the banner"));
    EXPECT_TRUE(logInfoIfAny(""));
    // Below the level nothing reaches the channel, so nothing failed.
    logger->setLevel("warning");
    // At warning, an information line never reaches the channel, so nothing failed and the result
    // is true.
    EXPECT_TRUE(logInfoIfAny("the banner"));
    EXPECT_NE(capturedStderr().find("daemon.log"), std::string::npos);
}

TEST(ZonLoggerFile, RotatesAtTheSizeAndKeepsTheArchives) {
    TempDir dir;
    ZonLogger logger(&Poco::Logger::get("RotationTest"));
    // The arguments are rotation at 1 K, two archives kept, and '%t', which the archive property
    // shows as timestamp names.
    logger.openFile(dir.path() + "r.log", "1", "2", "%t");
    logger.setLevel("information");
    // 60 lines of 200 bytes are about 12,000 bytes, enough for many rotations at 1 K. The purge
    // count of 2 leaves the live file and two archives.
    const std::string line(200, 'x');
    for (int i = 0; i < 60; ++i)
        logger.information(line);
    const auto files = namesIn(dir.path());
    EXPECT_EQ(files.size(), 3u); // the file and two archives named by time stamp
    for (const auto& name : files)
        EXPECT_EQ(name.rfind("r.log", 0), 0u) << name;
    EXPECT_EQ(logger.fileChannel()->getProperty("rotation"), "1 K");
    EXPECT_EQ(logger.fileChannel()->getProperty("archive"), "timestamp");
    EXPECT_EQ(logger.fileChannel()->getProperty("purgeCount"), "2");
}

// The channel computes its sizes in 64 bits: the largest size of the setting (32 GiB) is the
// rotation size, far above the 2 GiB that a 32-bit size would allow.
TEST(ZonLoggerFile, TheLargestSizeOfTheSettingIsTheRotationSize) {
    TempDir dir;
    ZonLogger logger(&Poco::Logger::get("LargeRotationTest"));
    // 33554432 K is 33554432 × 1024 = 34,359,738,368 bytes, which is limitBytes. mustRotate is
    // false at 2 GiB and at limit − 1 and true at the limit itself, so rotation starts once the
    // size reaches the limit.
    logger.openFile(dir.path() + "c.log", "33554432", "4", "%t");
    EXPECT_EQ(logger.fileChannel()->getProperty("rotation"), "33554432 K");
    const auto rule = logger.fileChannel()->rotationRule();
    ASSERT_TRUE(rule.has_value());
    constexpr std::uint64_t limit = std::uint64_t{33554432} * 1024;
    EXPECT_EQ(rule->limitBytes(), limit);
    EXPECT_FALSE(rule->mustRotate(std::uint64_t{2097152} * 1024));
    EXPECT_FALSE(rule->mustRotate(limit - 1));
    EXPECT_TRUE(rule->mustRotate(limit));
    // Opening again replaces the rule and the purge count with the new values.
    logger.openFile(dir.path() + "c.log", "16384", "1", "%t");
    EXPECT_EQ(logger.fileChannel()->getProperty("rotation"), "16384 K");
    EXPECT_EQ(logger.fileChannel()->rotationRule()->limitBytes(), std::uint64_t{16384} * 1024);
    EXPECT_EQ(logger.fileChannel()->getProperty("purgeCount"), "1");
}

TEST(ZonLoggerLevels, NamesAndTheLibrarysOwnSetter) {
    ZonLogger logger(&Poco::Logger::get("LevelTest"));
    // The names map from 9 for trace down to 0 for none.
    const std::pair<const char*, int> levels[] = {
        {"trace", 9},   {"debug", 8}, {"verbose", 7},  {"information", 6}, {"notice", 5},
        {"warning", 4}, {"error", 3}, {"critical", 2}, {"fatal", 1},       {"none", 0}};
    for (const auto& [name, level] : levels) {
        logger.setLevel(name);
        EXPECT_EQ(logger.level(), level) << name;
    }
    logger.setLevel("verbose");
    // The Poco logger stands at information under verbose, while level() reports 7.
    EXPECT_EQ(logger.pocoLogger().getLevel(), Poco::Message::PRIO_INFORMATION);
    // A numeric string leaves level() at 7, and so does a name in another case. A string that
    // matches no level throws InvalidArgumentException.
    logger.setLevel("3");
    EXPECT_EQ(logger.level(), 7);
    // Names are matched exactly: another spelling leaves the internal level as it was.
    logger.setLevel("Debug");
    EXPECT_EQ(logger.level(), 7);
    EXPECT_THROW(logger.setLevel("loud"), Poco::InvalidArgumentException);
}
