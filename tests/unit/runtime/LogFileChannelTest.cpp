/*
 * Tests rotation of log files. LogArchivePurge::isArchiveName decides which names in a folder are
 * archives of a log: the log's name, a dot, exactly 17 digits, and optionally a dot and more
 * digits. LogArchivePurge::purge deletes the oldest of these beyond its count. Through
 * ZonLogger::openFile, each rotation must purge only such archives and spare other files whose
 * names start with the log's name. LogFileChannel must refuse property values it cannot honour by
 * throwing InvalidArgumentException.
 */
#include "runtime/LogFileChannel.h"
#include "runtime/LogArchivePurge.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <set>
#include <string>

using namespace zon;
using testsupport::namesIn;

// The log name must match whole and be followed by a dot, so "xmorvik-…" and "….logs.…" are
// refused. The digit run must be exactly 17 long, so 16 or 18 digits fail. An optional suffix must
// be a dot plus at least one digit, so ".", ".gz" and ".1.bak" fail.
TEST(LogArchivePurge, OnlyTheNamesThatTheTimeStampArchiveMakesAreArchives) {
    const struct {
        const char* log;
        const char* name;
        bool archive;
    } cases[] = {
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123", true},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123.0", true},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123.12", true},
        {"morvik", "morvik.20260307090502123", true},
        {"morvik-daemon.log", "morvik-daemon.log.bak", false},
        {"morvik-daemon.log", "morvik-daemon.log", false},
        {"morvik-daemon.log", "morvik-daemon.log.", false},
        {"morvik-daemon.log", "morvik-daemon.log.2026030709050212", false},
        {"morvik-daemon.log", "morvik-daemon.log.202603070905021234", false},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123.", false},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123.gz", false},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123.1.bak", false},
        {"morvik-daemon.log", "morvik-daemon.log.2026030709050212x", false},
        {"morvik-daemon.log", "morvik-daemon.log.20260307090502123 ", false},
        {"morvik-daemon.log", "xmorvik-daemon.log.20260307090502123", false},
        {"morvik-daemon.log", "morvik-daemon.logs.20260307090502123", false},
        {"morvik", "morvik.exe", false},
        {"morvik", "morvik-daemon.log.20260307090502123", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogArchivePurge::isArchiveName(c.log, c.name), c.archive)
            << c.log << " " << c.name;
}

// The four archives get modification times one second apart (Poco::Timestamp counts microseconds),
// so their age order is the order of the array. A purge with count 2 must delete the first two.
TEST(LogArchivePurge, RemovesTheOldestArchivesBeyondTheCountAndNothingElse) {
    testsupport::TempDir dir;
    const char* archives[] = {"d.log.20260101000000000", "d.log.20260101000000001.0",
                              "d.log.20260101000000002", "d.log.20260101000000003"};
    Poco::Timestamp changed;
    for (const char* name : archives) {
        Poco::File(dir.write(name, "archived\n")).setLastModified(changed);
        changed += 1000000;
    }
    // Each of these starts with "d.log" but is not an archive. "d.log.1" has too few digits, and
    // "d.log.old.…" has no digits right after the dot, so purge must leave them.
    for (const char* other : {"d.log", "d.log.bak", "d.log.1", "d.log.old.20260101000000000"})
        dir.write(other, "kept\n");
    // purge is given the log file's path, not the folder.
    LogArchivePurge(2).purge(dir.path() + "d.log");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"d.log", "d.log.bak", "d.log.1", "d.log.old.20260101000000000",
                                     archives[2], archives[3]}));
}

// Rotations keep `count` archives and leave every other file that begins with the log's name.
TEST(ZonLoggerFile, RotationsLeaveFilesThatOnlyBeginWithTheLogsName) {
    const struct {
        const char* log;
        const char* bystander;
    } cases[] = {{"morvik-daemon.log", "morvik-daemon.log.bak"}, {"morvik", "morvik.exe"}};
    // Each case gets its own folder and a logger named after its log. Poco::Logger::get returns
    // one shared logger per name, so the cases would otherwise share a channel.
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        dir.write(c.bystander, "not a log\n");
        ZonLogger logger(&Poco::Logger::get(std::string("Bystander.") + c.log));
        // Rotation at "1", keeping "2" archives, with bare text lines. The 60 lines of 201 bytes
        // come to 12,060 bytes, far past the limit, so many rotations happen and the purge must
        // run repeatedly.
        logger.openFile(dir.path() + c.log, "1", "2", "%t");
        logger.setLevel("information");
        const std::string line(200, 'x');
        for (int i = 0; i < 60; ++i)
            logger.information(line);
        // Releases the file channel before the folder is listed and the bystander is read.
        logger.pocoLogger().setChannel(nullptr);

        std::size_t archives = 0;
        for (const auto& name : namesIn(dir.path()))
            archives += LogArchivePurge::isArchiveName(c.log, name) ? 1 : 0;
        EXPECT_EQ(archives, 2u) << c.log;
        EXPECT_EQ(testsupport::readFile(dir.path() + c.bystander), "not a log\n") << c.bystander;
    }
}

// Rotation sizes must be a positive number with the K unit. Empty, zero, a missing number, an
// unknown unit, a named period and a negative size all throw, and "16384 K" reads back exactly as
// set.
TEST(LogFileChannel, RefusesPropertiesItCannotKeep) {
    // Channels are reference counted, so AutoPtr owns this one.
    Poco::AutoPtr<LogFileChannel> channel(new LogFileChannel);
    for (const char* rotation : {"", "0 K", "K", "12 X", "daily", "-4 K"})
        EXPECT_THROW(channel->setProperty("rotation", rotation), Poco::InvalidArgumentException)
            << rotation;
    // The only archive naming this channel keeps is the timestamp form checked above.
    EXPECT_THROW(channel->setProperty("archive", "number"), Poco::InvalidArgumentException);
    // purgeCount must be a positive integer: zero, empty, non-numeric and negative values throw.
    for (const char* count : {"0", "", "x", "-1"})
        EXPECT_THROW(channel->setProperty("purgeCount", count), Poco::InvalidArgumentException)
            << count;
    channel->setProperty("rotation", "16384 K");
    EXPECT_EQ(channel->getProperty("rotation"), "16384 K");
}
