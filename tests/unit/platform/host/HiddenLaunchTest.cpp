#include "platform/process/HiddenLaunch.h"
#include "platform/WinError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// A program that reports where it runs: its folder, its three standard streams, whether the
// descriptor `leak` reached it, its blocked signals, its parent and session, and its arguments.
std::string reporter(const TempDir& dir, const std::string& name, int leak) {
    const std::string path =
        dir.write(name, "#!/bin/sh\n"
                        // The mask is read first and by builtins: while the shell starts a
                        // command it blocks every signal for a moment, which a command that
                        // reads the shell's status could see.
                        "while read -r key value; do\n"
                        "  [ \"$key\" = SigBlk: ] && blocked=\"$key\t$value\"\n"
                        "done < /proc/$$/status\n"
                        "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        "{ pwd; echo \"$streams\";\n"
                        "  [ -e /proc/$$/fd/" +
                            std::to_string(leak) +
                            " ] && echo leaked || echo closed;\n"
                            "  echo \"$blocked\";\n"
                            "  cut -d' ' -f4,6 /proc/$$/stat;\n"
                            "  echo $$; printf '%s|' \"$@\"; echo; } > report.tmp\n"
                            "mv report.tmp report.txt\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(HiddenLaunch, RunsDetachedWithoutConsoleInTheGivenFolder) {
    TempDir dir;
    const int leak = ::open("/dev/null", O_RDONLY); // inheritable
    ASSERT_GE(leak, 0);
    reporter(dir, "reporter.exe", leak);
    // The daemon's threads block the termination signals; a launched program must not inherit
    // that.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    std::uint32_t pid = 0;
    // Found in the folder, with ".exe" appended.
    ASSERT_TRUE(platform::launchDetached("reporter", {"x y", ""}, dir.path(), &pid));
    ASSERT_TRUE(waitFor([&] { return fileExists(dir.path() + "report.txt"); }));
    ::close(leak);

    const auto report = linesOf(readFile(dir.path() + "report.txt"));
    ASSERT_EQ(report.size(), 9u) << readFile(dir.path() + "report.txt");
    std::string folder = dir.path();
    folder.pop_back();
    EXPECT_EQ(report[0], folder);
    EXPECT_EQ(report[1], "/dev/null");
    EXPECT_EQ(report[2], "/dev/null");
    EXPECT_EQ(report[3], "/dev/null");
    EXPECT_EQ(report[4], "closed");
    EXPECT_EQ(report[5], "SigBlk:\t0000000000000000");
    // Not our child (no zombie stays with us), and the leader of a session of its own.
    std::istringstream ids(report[6]);
    int parent = 0, session = 0;
    ids >> parent >> session;
    EXPECT_NE(parent, static_cast<int>(::getpid()));
    EXPECT_EQ(report[7], std::to_string(pid));
    EXPECT_EQ(session, static_cast<int>(pid));
    EXPECT_EQ(report[8], "x y||");
}

TEST(HiddenLaunch, ArgumentsArriveAsTheProgramsRuntimeSplitsThem) {
    TempDir dir;
    reporter(dir, "reporter.exe", 99);
    ASSERT_TRUE(
        platform::shellExecuteHidden("reporter", R"(one "two words" "a\"b" tail\)", dir.path()));
    ASSERT_TRUE(waitFor([&] { return fileExists(dir.path() + "report.txt"); }));
    const auto report = linesOf(readFile(dir.path() + "report.txt"));
    ASSERT_EQ(report.size(), 9u);
    EXPECT_EQ(report[8], "one|two words|a\"b|tail\\|");
}

TEST(HiddenLaunch, MissingOrNotExecutableProgramFails) {
    TempDir dir;
    const std::string plain = dir.write("plain.exe", "#!/bin/sh\n");
    struct Case {
        std::string file;
        std::uint32_t error;
    };
    const Case cases[] = {{"nosuch", platform::ERROR_FILE_NOT_FOUND_CODE},
                          {dir.path() + "nosuch.exe", platform::ERROR_FILE_NOT_FOUND_CODE},
                          {"./plain.exe", platform::ERROR_ACCESS_DENIED_CODE},
                          {"plain", platform::ERROR_ACCESS_DENIED_CODE},
                          {plain, platform::ERROR_ACCESS_DENIED_CODE}};
    for (const auto& c : cases) {
        platform::setLastWinError(0);
        std::uint32_t pid = 7;
        EXPECT_FALSE(platform::launchDetached(c.file, {}, dir.path(), &pid)) << c.file;
        EXPECT_EQ(platform::lastWinError(), c.error) << c.file;
        EXPECT_EQ(pid, 7u);
    }
    // A folder that cannot be entered: the program does not start.
    ::chmod(plain.c_str(), 0755);
    EXPECT_FALSE(platform::launchDetached(plain, {}, dir.path() + "missing/"));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_FILE_NOT_FOUND_CODE);
}

TEST(HiddenLaunch, AKeptProcessIsOursToWaitForWithItsExitCode) {
    TempDir dir;
    reporter(dir, "reporter.exe", 99);
    const std::string ending = dir.write("ending", "#!/bin/sh\nexit 3\n");
    ::chmod(ending.c_str(), 0755);

    platform::Handle process = platform::invalidHandle;
    ASSERT_TRUE(platform::shellExecuteHiddenProcess("ending", "", dir.path(), process));
    ASSERT_NE(process, platform::invalidHandle);
    ASSERT_TRUE(platform::waitForProcess(process, 5000));
    std::uint32_t code = 0;
    ASSERT_TRUE(platform::processExitCode(process, code));
    EXPECT_EQ(code, 3u);
    platform::closeHandle(process);

    // Hidden as the detached launch: no console, a session of its own; but our child.
    ASSERT_TRUE(platform::launchHidden("reporter", {"a"}, dir.path(), process));
    ASSERT_TRUE(platform::waitForProcess(process, 5000));
    const auto report = linesOf(readFile(dir.path() + "report.txt"));
    ASSERT_EQ(report.size(), 9u);
    EXPECT_EQ(report[1], "/dev/null");
    std::istringstream ids(report[6]);
    int parent = 0, session = 0;
    ids >> parent >> session;
    EXPECT_EQ(parent, static_cast<int>(::getpid()));
    EXPECT_EQ(session, std::stoi(report[7]));
    platform::closeHandle(process);

    process = platform::invalidHandle;
    EXPECT_FALSE(platform::launchHidden("nosuch", {}, dir.path(), process));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(process, platform::invalidHandle);
}

TEST(HiddenLaunch, ADetachedProgramMayGetAnEnvironmentOfItsOwn) {
    TempDir dir;
    const std::string program =
        dir.write("env.exe", "#!/bin/sh\nenv > env.tmp\nmv env.tmp env.txt\n");
    ::chmod(program.c_str(), 0755);
    const std::vector<std::string> environment = {"ONLY=this", "PATH=/usr/bin:/bin"};
    ASSERT_TRUE(platform::launchDetached(program, {}, dir.path(), nullptr, &environment));
    ASSERT_TRUE(waitFor([&] { return fileExists(dir.path() + "env.txt"); }));
    const std::string env = readFile(dir.path() + "env.txt");
    EXPECT_NE(env.find("ONLY=this\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
}
