/*
 * Starts the processhelper program through each launch function and checks what reaches it: the
 * arguments as its runtime split them, the working folder, the environment, exit codes, waits and
 * termination, and the error codes of failed launches. Each start writes args.txt into a
 * TempFolder given as its working folder, and reportedWords splits that back into words, the value
 * of PROBE_VALUE last.
 */
#include "platform/process/HiddenLaunch.h"
#include "platform/WinError.h"
#include "platform/process/CommandLine.h"

#include "ProcessHelper.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace processtest;

namespace {

// Takes the words by value and appends the PROBE_VALUE text the helper writes last, "(unset)" when
// the variable is absent.
std::vector<std::string> with(std::vector<std::string> words, const std::string& last) {
    words.push_back(last);
    return words;
}

// Waits for the program's end and answers its exit code; closes the handle.
std::uint32_t exitCodeOf(platform::Handle process) {
    // Starts at STILL_ACTIVE_CODE, so a failed read of the exit code looks like a program still
    // running; a program not ended within 10 seconds fails the wait's expectation.
    std::uint32_t code = platform::STILL_ACTIVE_CODE;
    EXPECT_TRUE(platform::waitForProcess(process, 10000));
    EXPECT_TRUE(platform::processExitCode(process, code));
    platform::closeHandle(process);
    return code;
}

} // namespace

TEST(WinHiddenLaunch, ArgumentsArriveAsGivenInTheGivenFolder) {
    // Each word tries one quoting rule: a blank, an empty word, inner quotes, a trailing
    // backslash, backslashes before a quote, a tab and a word wrapped in quotes.
    const std::vector<std::string> arguments = {
        "plain",     "a b",       "", "say \"hi\"", "C:\\Program Files\\x\\", "back\\\\slash\\\"q",
        "tab\there", "\"quoted\""};
    TempFolder folder;
    platform::Handle process = platform::invalidHandle;
    ASSERT_TRUE(platform::launchHidden(helperPath(), arguments, folder.path(), process));
    EXPECT_EQ(exitCodeOf(process), 0u);
    EXPECT_EQ(reportedWords(readFile(folder.path() + "args.txt")), with(arguments, "(unset)"));

    // The shell launches pass one parameter text, split as the program's runtime splits it.
    const std::string parameters = R"(one "two three" \"four "" five\\ "six\\")";
    TempFolder kept;
    ASSERT_TRUE(
        platform::shellExecuteHiddenProcess(helperPath(), parameters, kept.path(), process));
    EXPECT_EQ(exitCodeOf(process), 0u);
    EXPECT_EQ(reportedWords(readFile(kept.path() + "args.txt")),
              with(platform::splitCommandLine(parameters), "(unset)"));

    TempFolder detached;
    // shellExecuteHidden gives no handle to wait on, so awaitFile polls for args.txt; the helper
    // renames it from args.tmp, so the file is whole once it exists.
    ASSERT_TRUE(platform::shellExecuteHidden(helperPath(), parameters, detached.path()));
    EXPECT_EQ(reportedWords(awaitFile(detached.path() + "args.txt")),
              with(platform::splitCommandLine(parameters), "(unset)"));
}

TEST(WinHiddenLaunch, ADetachedProgramGetsTheCallersOrItsOwnEnvironment) {
    ::SetEnvironmentVariableA("PROBE_VALUE", "caller");
    TempFolder inherited;
    ASSERT_TRUE(platform::launchDetached(helperPath(), {"env"}, inherited.path()));
    EXPECT_EQ(reportedWords(awaitFile(inherited.path() + "args.txt")).back(), "caller");

    TempFolder own;
    const std::vector<std::string> environment = {"PROBE_VALUE=with blank", "A=first"};
    std::uint32_t pid = 0;
    // With a list of its own, the child sees the list's value, blank included, instead of the
    // caller's "caller".
    ASSERT_TRUE(platform::launchDetached(helperPath(), {"env"}, own.path(), &pid, &environment));
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(reportedWords(awaitFile(own.path() + "args.txt")).back(), "with blank");
    ::SetEnvironmentVariableA("PROBE_VALUE", nullptr);
}

TEST(WinHiddenLaunch, ExitCodesTimeOutsAndTermination) {
    TempFolder folder;
    platform::Handle process = platform::invalidHandle;
    ASSERT_TRUE(
        platform::shellExecuteHiddenProcess(helperPath(), "exit 3", folder.path(), process));
    EXPECT_EQ(exitCodeOf(process), 3u);

    ASSERT_TRUE(platform::launchHidden(helperPath(), {"sleep", "20000"}, folder.path(), process));
    const auto begin = std::chrono::steady_clock::now();
    // A 200 ms wait on a 20 second sleep must fail and take at least 190 ms, 10 ms of slack for
    // the clock.
    EXPECT_FALSE(platform::waitForProcess(process, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(190));
    std::uint32_t code = 0;
    ASSERT_TRUE(platform::processExitCode(process, code));
    EXPECT_EQ(code, platform::STILL_ACTIVE_CODE);
    ASSERT_TRUE(platform::terminateProcess(process, 9));
    EXPECT_EQ(exitCodeOf(process), 9u);

    // The invalid handle lets the full time pass.
    const auto idle = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::waitForProcess(platform::invalidHandle, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - idle, std::chrono::milliseconds(190));
}

TEST(WinHiddenLaunch, FindsTheProgramOrFailsWithItsCode) {
    TempFolder folder;
    {
        std::FILE* text = std::fopen((folder.path() + "plain.exe").c_str(), "wb");
        ASSERT_NE(text, nullptr);
        std::fputs("no program", text);
        std::fclose(text);
    }
    // Found in the given folder, with ".exe" appended.
    platform::Handle process = platform::invalidHandle;
    ASSERT_TRUE(platform::launchHidden("processhelper", {"exit", "4"}, ownFolder(), process));
    EXPECT_EQ(exitCodeOf(process), 4u);

    struct Case {
        std::string file;
        std::uint32_t error;
    };
    const Case cases[] = {{"nosuch", platform::ERROR_FILE_NOT_FOUND_CODE},
                          {folder.path() + "nosuch.exe", platform::ERROR_FILE_NOT_FOUND_CODE},
                          {"plain.exe", ERROR_BAD_EXE_FORMAT}};
    for (const auto& c : cases) {
        std::uint32_t pid = 7;
        ::SetLastError(0);
        EXPECT_FALSE(platform::launchDetached(c.file, {}, folder.path(), &pid)) << c.file;
        EXPECT_EQ(platform::lastWinError(), c.error) << c.file;
        EXPECT_EQ(pid, 7u);
    }
    process = platform::invalidHandle;
    EXPECT_FALSE(platform::launchHidden("nosuch", {}, folder.path(), process));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(process, platform::invalidHandle);
    EXPECT_FALSE(platform::shellExecuteHidden("nosuch.exe", "", folder.path()));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_FALSE(platform::shellExecuteHiddenProcess("nosuch.exe", "", folder.path(), process));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(process, platform::invalidHandle);
    // A pid no running process is expected to hold yields the invalid handle.
    EXPECT_EQ(platform::openProcess(0xFFFFFFF0u), platform::invalidHandle);
}
