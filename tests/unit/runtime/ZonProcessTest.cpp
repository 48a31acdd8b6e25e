/*
 * Tests the process helpers of the runtime. quoteArgument and joinArguments build a Windows-style
 * command line, and splitCommandLine checks the round trip. findOtherProcess and isProgramRunning
 * search the process table by program name. isElevated caches its answer until forgetElevation.
 * runShellCommand starts a program from the current folder. ZonProcess records wait on and close a
 * child. Helpers are copies of /bin/sleep or small shell scripts under chosen names, so the
 * process table shows the name under test.
 */
#include "runtime/ZonProcess.h"
#include "support/TestSupport.h"

#include "platform/process/CommandLine.h"
#include "platform/process/Elevation.h"
#include "platform/process/ProcessHandle.h"
#include "platform/process/ProcessTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace zon;

// An argument with no blank, tab, newline or vertical tab is kept as it is, and so is the empty
// one. Otherwise it is wrapped in quotes, an inner quote gets a backslash, and backslashes before
// a quote or the closing quote are doubled: "a b\" becomes "a b\\" inside quotes. An argument that
// already starts and ends with a quote is kept, but a lone quote is escaped.
TEST(QuoteArgument, QuotesForTheWindowsCommandLine) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"abc", "abc"},
        {"", ""},
        {"a\\b", "a\\b"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\vb", "\"a\vb\""},
        {"\"", "\"\\\"\""},
        {"a b\\", "\"a b\\\\\""},
        {"a\\\\ b\\\\", "\"a\\\\ b\\\\\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        {"\"already quoted\"", "\"already quoted\""},
        {"\"in \" quotes\"", "\"in \" quotes\""},
        {"\"\"", "\"\""},
    };
    // The argument is streamed after a failure, so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
}

// Arguments are quoted one by one and joined with one blank each. An argument that quotes to
// nothing still adds its blank unless it comes first: {"a", "", "b"} gives two blanks.
TEST(JoinArguments, JoinsQuotedArgumentsWithSingleBlanks) {
    struct Case {
        std::vector<std::string> arguments;
        std::string joined;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"start", "morvik"}, "start morvik"},
        {{"stop", "my service"}, "stop \"my service\""},
        // A first argument that quotes to nothing adds no blank; a later one adds its blank.
        {{"", "morvik"}, "morvik"},
        {{"", "", "a"}, "a"},
        {{"a", "", "b"}, "a  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinArguments(c.arguments), c.joined);

    // What a started program reads back is what was given.
    const std::vector<std::string> arguments = {"plain",  "two words",   "a\"b",
                                                "tail\\", "x \\\"y\\\\", "\t"};
    // The mixed list holds blanks, an inner quote, a trailing backslash and a lone tab. Splitting
    // the joined line must give back exactly the list that was given.
    EXPECT_EQ(platform::splitCommandLine(joinArguments(arguments)), arguments);
}

// Each test gets a ProcessScope and a fresh temporary folder that holds its renamed helpers.
class FindOtherProcess : public ::testing::Test {
protected:
    ProcessScope scope;
    TempDir dir;
};

TEST_F(FindOtherProcess, FindsAHelperByItsNameWithOrWithoutExeInAnyCase) {
    // The helper is /bin/sleep under another name. The process table then lists it by that name
    // while it sleeps for 30 seconds.
    const std::string helper = dir.path() + "qxvhwin64.exe";
    copyFile("/bin/sleep", helper);
    BackgroundProgram running(helper, {"30"});
    const auto pid = static_cast<std::uint32_t>(running.pid());
    // The started program shows up in the table only after a moment, so the lookup is polled until
    // it returns the helper's pid.
    ASSERT_TRUE(waitFor([&] { return findOtherProcess("qxvhwin64") == pid; }));
    EXPECT_EQ(findOtherProcess("qxvhwin64.exe"), pid);
    EXPECT_EQ(findOtherProcess("QXVHWIN64.EXE"), pid);
    // A name that is only a prefix of the process name finds nothing, and 0 stands for no process.
    EXPECT_EQ(findOtherProcess("qxvhwin6"), 0u);
    EXPECT_TRUE(isProgramRunning(helper));
    // isProgramRunning compares only the last part of the path. A Windows path in another folder
    // still matches the helper.
    EXPECT_TRUE(isProgramRunning("C:\\Program Files\\Velmora\\morvik\\qxvhwin64.exe"));
    EXPECT_FALSE(isProgramRunning(dir.path() + "vhui64.exe"));

    running.signal();
    running.wait();
    // Once the helper has been signalled and waited for, the same name finds nothing.
    EXPECT_EQ(findOtherProcess("qxvhwin64"), 0u);
}

TEST_F(FindOtherProcess, NameHoldingExeAnywhereGetsNoExeAppended) {
    const std::string helper = dir.path() + "backup.exe.old";
    copyFile("/bin/sleep", helper);
    BackgroundProgram running(helper, {"30"});
    const auto pid = static_cast<std::uint32_t>(running.pid());
    ASSERT_TRUE(waitFor([&] { return findOtherProcess("backup.exe.old") == pid; }));
    // ".exe" inside the name means no ".exe" is appended or stripped, so "backup" does not match
    // "backup.exe.old".
    EXPECT_EQ(findOtherProcess("backup"), 0u);
}

TEST(FindOtherProcessOutsideAScope, NeverFindsTheCallingProcess) {
    // This process takes a name of its own (no other process has it): its command name.
    const std::string name = "self" + std::to_string(::getpid()) + ".exe";
    // The kernel keeps at most 15 characters of a thread's command name, so a longer name would be
    // cut and not found.
    ASSERT_LE(name.size(), 15u);
    ASSERT_EQ(::prctl(PR_SET_NAME, name.c_str()), 0);
    std::vector<platform::ProcessEntry> processes;
    ASSERT_TRUE(platform::snapshotProcesses(processes));
    bool listed = false;
    for (const auto& process : processes)
        listed = listed || (process.pid == std::uint32_t(::getpid()) && process.hasName(name));
    ASSERT_TRUE(listed);
    // The calling process is listed under the name yet not returned: findOtherProcess leaves out
    // its own pid.
    EXPECT_EQ(findOtherProcess(name), 0u);
    EXPECT_FALSE(isProgramRunning("/somewhere/" + name));

    // Another process of that name is found.
    TempDir dir;
    copyFile("/bin/sleep", dir.path() + name);
    BackgroundProgram twin(dir.path() + name, {"30"});
    EXPECT_TRUE(waitFor([&] { return findOtherProcess(name) == std::uint32_t(twin.pid()); }));
}

// isElevated computes its answer once and logs one line. forgetElevation clears the cached answer,
// so each test calls it before and after changing the variable.
TEST(IsElevated, AsSuperuserWithItsLineComputedOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    ::unsetenv(platform::elevationVariable);
    forgetElevation();
    LoggerAt logger("debug");
    LogCapture capture;
    EXPECT_TRUE(isElevated());
    ::setenv(platform::elevationVariable, "0", 1);
    // The variable now asks for a lowered answer, but the cached answer still holds, and the
    // capture still has just the one line.
    EXPECT_TRUE(isElevated());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"DD: Process is elevated"});
    ::unsetenv(platform::elevationVariable);
    forgetElevation();
}

TEST(IsElevated, LoweredByTheHostSettingWithItsLine) {
    ::setenv(platform::elevationVariable, "0", 1);
    forgetElevation();
    LoggerAt logger("debug");
    LogCapture capture;
    // With the variable set to "0", even a superuser is reported as not elevated.
    EXPECT_FALSE(isElevated());
    ::unsetenv(platform::elevationVariable);
    // Unsetting the variable changes nothing until the next forgetElevation, and the debug line is
    // not repeated.
    EXPECT_FALSE(isElevated());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"DD: Process is not elevated"});
    forgetElevation();
}

// Without a LoggerAt in scope, the first computation writes nothing.
TEST(IsElevated, WritesNoLineWithoutALogger) {
    forgetElevation();
    LogCapture capture;
    isElevated();
    EXPECT_TRUE(capture.lines().empty());
}

// The test enters a temporary folder, which runShellCommand searches for the program.
class RunShellCommand : public ::testing::Test {
protected:
    TempDir dir;
    WorkingDirectory entered{dir.path()};
    // The current directory as the system writes it: no separator at the end.
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
};

TEST_F(RunShellCommand, MissingProgramFailsWithItsTwoLines) {
    LogCapture capture;
    ZonProcess record;
    // "nosuch" has no file in the folder. The call fails, logs the ShellExecute error and the
    // folder, and leaves the record untouched.
    EXPECT_FALSE(runShellCommand(record, "service", "nosuch", {"start", "morvik"}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "EE: Error during ShellExecute 2, \"The system cannot find the file specified.\"",
                  "EE: Can't start 'nosuch' in '" + folder + "'"}));
    EXPECT_EQ(record.processHandle, platform::invalidHandle);
}

TEST_F(RunShellCommand, RunsTheProgramInTheCurrentFolderWithItsArguments) {
    // The script writes to a temporary file and then renames it. The wait below therefore sees
    // args.txt only once all arguments are in it.
    const std::string program =
        dir.write("net.exe", "#!/bin/sh\nprintf '%s|' \"$@\" > args.tmp\nmv args.tmp args.txt\n");
    ::chmod(program.c_str(), 0755);
    LogCapture capture;
    ZonProcess record;
    // The program is named "net" and found as net.exe in the current folder. Its arguments include
    // a blank, an inner quote and a trailing backslash.
    EXPECT_TRUE(runShellCommand(record, "service", "net", {"start", "my service", "a\"b\\"}));
    ASSERT_TRUE(waitFor([&] { return fileExists(dir.path() + "args.txt"); }));
    // Each argument arrives unchanged, closed by '|', so quoting and splitting lost nothing.
    EXPECT_EQ(readFile(dir.path() + "args.txt"), "start|my service|a\"b\\|");
    EXPECT_TRUE(capture.lines().empty());
    // The shell gives no process: the record stays as it was.
    EXPECT_EQ(record.processHandle, platform::invalidHandle);
    EXPECT_FALSE(record.hasExited);
}

TEST(ZonProcessRecord, FreshRecordWaitsTheFullTimeAndClosesNothing) {
    ZonProcess record;
    const auto start = std::chrono::steady_clock::now();
    // A record with no process handle does not return early from wait: it fails only after the
    // full 1000 ms.
    EXPECT_FALSE(record.wait(1000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // Closing a fresh record leaves every field at its starting value.
    record.close();
    EXPECT_EQ(record.processHandle, platform::invalidHandle);
    EXPECT_EQ(record.extraHandle, platform::invalidHandle);
    EXPECT_EQ(record.stream, nullptr);
    EXPECT_FALSE(record.hasExited);
}

TEST(ZonProcessRecord, WaitReadsTheExitCodeOfAnEndedChild) {
    BackgroundProgram child("/bin/sh", {"-c", "sleep 0.2; exit 7"});
    ZonProcess record;
    // The record takes a handle opened on the child by pid. wait(0) fails while the child still
    // sleeps its 0.2 s.
    record.processHandle = platform::openProcess(static_cast<std::uint32_t>(child.pid()));
    ASSERT_NE(record.processHandle, platform::invalidHandle);
    EXPECT_FALSE(record.wait(0));
    EXPECT_TRUE(record.wait(5000));
    EXPECT_TRUE(record.hasExited);
    // Once the wait succeeds, hasExited is set and exitCode holds the child's exit status, 7.
    EXPECT_EQ(record.exitCode, 7u);
}

TEST(ZonProcessRecord, CloseEndsARunningChildAndClosesWhatItOwns) {
    TempDir dir;
    BackgroundProgram child("/bin/sleep", {"30"});
    {
        ZonProcess record;
        record.processHandle = platform::openProcess(static_cast<std::uint32_t>(child.pid()));
        // A stream the record owns: close must close it, which flushes "kept" to the file.
        record.stream = std::fopen((dir.path() + "stream.txt").c_str(), "w");
        ASSERT_NE(record.stream, nullptr);
        std::fputs("kept", record.stream);
        // close ends the still-running child and resets the handle and the stream, but does not
        // mark the record as exited.
        record.close();
        EXPECT_EQ(record.processHandle, platform::invalidHandle);
        EXPECT_EQ(record.stream, nullptr);
        EXPECT_FALSE(record.hasExited);
    }
    // Ended: a zombie until it is reaped, or reaped already.
    const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    EXPECT_TRUE(waitFor(
        [&] { return !fileExists(stat) || readFile(stat).find(") Z ") != std::string::npos; }));
    EXPECT_EQ(readFile(dir.path() + "stream.txt"), "kept");
}
