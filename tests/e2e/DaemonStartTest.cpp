#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <regex>

using namespace testsupport;

namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Starts the daemon and waits for its banner on the console.
struct RunningDaemon {
    RunningDaemon(Installation& install, const std::vector<std::string>& args = {})
        : program(install.program(), args, install.environment()) {
        started = waitFor(
            [&] { return program.out().find("started with PID") != std::string::npos; }, 10000);
    }
    BackgroundProgram program;
    bool started = false;
};

} // namespace

TEST(DaemonStart, LogsToTheProgramFolderUntilSigterm) {
    Installation install;
    install.write("velmora-client.xml", "<config/>");
    RunningDaemon daemon(install);
    ASSERT_TRUE(daemon.started) << daemon.program.out();
    const std::string banner =
        "morvik 16.0.0 (daemon), started with PID " + std::to_string(daemon.program.pid());
    EXPECT_EQ(firstLine(daemon.program.out()), "II: " + banner);

    daemon.program.signal(SIGTERM);
    EXPECT_EQ(daemon.program.wait(), 0);

    const std::string log = readFile(install.programDir() + "morvik-daemon.log");
    // Default pattern: date, time with milliseconds, the priority letter twice, (thread id), text.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}:II:\(\d+\):)");
    const std::string first = firstLine(log);
    std::smatch prefix;
    ASSERT_TRUE(std::regex_search(first, prefix, stamp, std::regex_constants::match_continuous))
        << first;
    EXPECT_EQ(prefix.suffix().str(), banner);
    EXPECT_NE(log.find("DD:("), std::string::npos) << log;
    EXPECT_NE(log.find("Config file loaded: '" + install.root()), std::string::npos) << log;
    EXPECT_NE(log.find("velmora-client.xml'"), std::string::npos) << log;
}

TEST(DaemonStart, RunServiceWinsAndTheLevelIsAlwaysDebug) {
    const std::vector<std::string> runs[] = {{"-r", "-l", "trace", "status"}, {"-s", "-r"}};
    for (const auto& args : runs) {
        Installation install;
        install.write("velmora-client.xml", "<config/>");
        RunningDaemon daemon(install, args);
        ASSERT_TRUE(daemon.started) << args[0] << " " << daemon.program.out();
        daemon.program.signal(SIGTERM);
        EXPECT_EQ(daemon.program.wait(), 0);
        const std::string log = readFile(install.programDir() + "morvik-daemon.log");
        EXPECT_NE(log.find(":DD:("), std::string::npos) << log;
        EXPECT_EQ(log.find(":TT:("), std::string::npos) << log;
    }
}

TEST(DaemonStart, LogFileOptionPutsTheLogThere) {
    Installation install;
    const std::string path = install.root() + "elsewhere.log";
    RunningDaemon daemon(install, {"-f", path});
    ASSERT_TRUE(daemon.started) << daemon.program.out();
    daemon.program.signal(SIGTERM);
    EXPECT_EQ(daemon.program.wait(), 0);
    EXPECT_NE(readFile(path).find("(daemon), started with PID"), std::string::npos);
    EXPECT_FALSE(fileExists(install.programDir() + "morvik-daemon.log"));
}

TEST(DaemonStart, LogFolderAndTempFolderUnwritableExitWith74) {
    Installation install;
    install.environment()["TMPDIR"] = install.root() + "no-such-temp/";
    auto run = runProgram(install.program(), {"-f", install.root() + "missing/dir/x.log"},
                          install.environment());
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_NE(run.out.find("Can't log to " + install.root() + "missing/dir/x.log"),
              std::string::npos)
        << run.out;
}

TEST(DaemonStart, FallsBackToADatedFileInTheTempFolder) {
    Installation install;
    TempDir temp;
    install.environment()["TMPDIR"] = temp.path();
    RunningDaemon daemon(install, {"-f", install.root() + "missing/daemon.log"});
    ASSERT_TRUE(daemon.started) << daemon.program.out();
    daemon.program.signal(SIGTERM);
    EXPECT_EQ(daemon.program.wait(), 0);
    const std::regex fallback("II: Logfile is " + temp.path() +
                              R"(daemon-\d{4}-\d\d-\d\d-\d{6}\.log)");
    bool found = false;
    std::string out = daemon.program.out();
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (std::regex_match(out.substr(at, end - at), fallback))
            found = true;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_TRUE(found) << out;
}
