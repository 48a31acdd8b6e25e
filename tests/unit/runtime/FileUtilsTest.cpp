/*
 * Tests the file helpers. checkFileAttributes maps a path and a kind to a code, openFileSafely
 * refuses anything other than a regular file, and openStream appends or creates. The text, version
 * and tick helpers are checked as well. A LogCapture catches logged lines, so each test can check
 * both the returned value and the exact line logged, or that nothing was logged.
 */
#include "runtime/FileUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace zon;
using testsupport::LogCapture;
using testsupport::TempDir;

TEST(CheckFileAttributes, KindsAndCodes) {
    TempDir dir;
    const std::string empty = dir.write("empty", "");
    const std::string full = dir.write("full", "x");
    // After the chmod to 0444 this file gives 32 for kinds 5 and 6 but 0 for kind 0. The 0755
    // script is what turns kind 2's code of 8 into 0.
    const std::string readOnly = dir.write("ro", "x");
    ::chmod(readOnly.c_str(), 0444);
    const std::string script = dir.write("run.sh", "x");
    ::chmod(script.c_str(), 0755);
    const std::string folder = dir.path() + "sub";
    Poco::File(folder).createDirectory();

    // Under kind 0, a missing path gives 1 and a folder 2. Kind 3 gives 0 for the folder but 128
    // for a plain file, kind 8 gives 0 for both, and the unknown kind 42 gives 0.
    struct Case {
        std::string path;
        int kind;
        int expected;
    } cases[] = {
        {dir.path() + "missing", 0, 1},
        {folder, 0, 2},
        {folder, 3, 0},
        {full, 3, 128},
        {readOnly, 5, 32},
        {readOnly, 6, 32},
        {readOnly, 0, 0},
        {empty, 1, 4},
        {full, 1, 0},
        {full, 2, 8},
        {script, 2, 0},
        {full, 4, 0},
        {folder, 8, 0},
        {full, 8, 0},
        {full, 42, 0},
        {"/dev/null", 0, 2},
    };
    LogCapture capture;
    for (const auto& c : cases)
        EXPECT_EQ(checkFileAttributes(c.path, c.kind), c.expected) << c.path << " kind " << c.kind;
    // None of these cases logs anything, so the codes alone carry the results.
    EXPECT_TRUE(capture.lines().empty());

    // An empty path returns 2048 and logs one error line.
    EXPECT_EQ(checkFileAttributes("", 0), 2048);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"EE: Empty file path in checkFileAttributes"});
    capture.clear();
    // A path below a plain file returns 1, like a missing one, but also logs an invalid-argument
    // error naming the path.
    EXPECT_EQ(checkFileAttributes(full + "/below", 0), 1);
    EXPECT_TRUE(capture.has("EE: Invalid argument in checkFileAttributes, '" + full + "/below'"));
}

TEST(OpenFileSafely, RefusesLinksFoldersDevicesAndFifos) {
    TempDir dir;
    const std::string target = dir.write("target", "x");
    const std::string link = dir.path() + "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    LogCapture capture;
    std::string mode;
    // mode is an out parameter, and after these read opens it ends as "rb".
    EXPECT_EQ(openFileSafely(link, OpenRead, mode, false, false), -1);
    EXPECT_TRUE(
        capture.has("CC: Found unexpected symlink at '" + link + "', refusing to open file"));
    EXPECT_EQ(openFileSafely(dir.path(), OpenRead, mode, false, false), -1);
    EXPECT_TRUE(
        capture.has("CC: File to open '" + dir.path() + "' points to directory, can't open"));
    EXPECT_EQ(openFileSafely("/dev/null", OpenRead, mode, false, false), -1);
    EXPECT_TRUE(
        capture.has("CC: File to open '/dev/null' points to character device, refusing to open"));
    // A FIFO without a writer must not block the caller.
    EXPECT_EQ(openFileSafely(fifo, OpenRead, mode, false, false), -1);
    capture.clear();
    // With true as the fourth argument, a missing file logs exactly one error line carrying the
    // system error text for code 2.
    EXPECT_EQ(openFileSafely(dir.path() + "none", OpenRead, mode, true, false), -1);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"EE: Can't open file '" + dir.path() +
                                       "none', 2, \"The system cannot find the file specified.\""});
    EXPECT_EQ(mode, "rb");
}

TEST(OpenStream, AppendCreatesAndPositionsAtEnd) {
    TempDir dir;
    const std::string existing = dir.write("log", "abc");
    {
        // StreamCloser closes the FILE when the unique_ptr leaves the block, so "def" is written
        // out before the file is read back.
        std::unique_ptr<std::FILE, StreamCloser> stream(openStream(existing, OpenAppend, true));
        ASSERT_TRUE(stream);
        std::fputs("def", stream.get());
    }
    EXPECT_EQ(testsupport::readFile(existing), "abcdef");

    const std::string created = dir.path() + "new.log";
    // Opening a path that does not exist in append mode creates it, and kind 0 then reports 0 for
    // it.
    std::unique_ptr<std::FILE, StreamCloser> stream(openStream(created, OpenAppend, false));
    EXPECT_TRUE(stream);
    EXPECT_EQ(checkFileAttributes(created, 0), 0);

    LogCapture capture;
    // The value 3 is refused as an open mode. Only the prefix of the single critical line is
    // checked.
    EXPECT_EQ(openStream(existing, 3, false), nullptr);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("CC: Undefined open mode, refusing to open fd, ", 0), 0u);
}

TEST(TextUtilities, Conversions) {
    EXPECT_EQ(systemErrorText(2), "2, \"The system cannot find the file specified.\"");
    EXPECT_EQ(systemErrorText(5), "5, \"Access is denied.\"");
    // A code with no known message is written as the bare number.
    EXPECT_EQ(systemErrorText(987654), "987654");
    EXPECT_EQ(toHexString(255), "0xff");
    EXPECT_EQ(toHexString(0), "0x0");
    EXPECT_EQ(toHexString(0xDEADBEEF), "0xdeadbeef");
    EXPECT_EQ(boolToString(true), "true");
    EXPECT_EQ(boolToString(false), "false");
    EXPECT_EQ(replaceAll("a-b-c", "-", "--"), "a--b--c");
    // An empty pattern leaves the string unchanged.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(toUtf8(u""), "");
    // The literal is split so that the hex escape \x9f does not swallow the following 'e' as
    // another hex digit.
    EXPECT_EQ(toUtf8(u"gr\u00fc\u00dfe"), "gr\xc3\xbc\xc3\x9f"
                                          "e");
    EXPECT_EQ(getVersion(), "16.0.0");
    EXPECT_EQ(versionString(), "16.0.0");
    const auto before = tickMilliseconds();
    ::usleep(20000);
    // After a 20 ms sleep, at least 19 is required, leaving a millisecond for the rounding of the
    // tick count.
    EXPECT_GE(tickMilliseconds() - before, 19u);
}
