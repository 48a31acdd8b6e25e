/*
 * End-to-end tests that start the installed daemon as a background program with a prepared
 * environment and check its console banner, exit status and log file. RunningDaemon launches the
 * program and waits for the "started with PID" banner. Each test then sends SIGTERM and waits for
 * a zero exit before reading the log, so the file is complete when inspected. Several tests point
 * TMPDIR at a private folder to observe the fallback log, whose dated name fallbackIn reads back
 * from the console and comingFallbackNames predicts in advance.
 */
#include "support/LinkRequests.h"
#include "support/LinkTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// With no line feed, find returns npos and substr keeps the whole text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Starts the daemon and waits for its banner on the console.
struct RunningDaemon {
    RunningDaemon(Installation& install, const std::vector<std::string>& args = {})
        : program(install.program(), args, install.environment()) {
        // If the banner never appears before the timeout, started stays false, and callers assert
        // on it before using the program.
        started = waitFor(
            [&] { return program.out().find("started with PID") != std::string::npos; }, 10000);
    }
    BackgroundProgram program;
    bool started = false;
};

// The path of the first "Logfile is " line, or the empty text.
std::string fallbackIn(const std::string& out) {
    const std::string mark = "II: Logfile is ";
    const auto at = out.find(mark);
    if (at == std::string::npos)
        return "";
    // Only the first occurrence counts, and the returned path runs to the end of that line.
    return firstLine(out.substr(at + mark.size()));
}

// The fallback names of `base` in `folder` for this second and the next few.
std::vector<std::string> comingFallbackNames(const std::string& folder, const std::string& base) {
    std::vector<std::string> names;
    // Stamps come from gmtime for now through now+3, so a planted file can match whichever of
    // those seconds the daemon starts in.
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 4; ++s) {
        const std::time_t t = now + s;
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::gmtime(&t));
        // The folder is joined without a separator, so it must end in one; base "daemon" gives
        // "<folder>daemon-YYYY-MM-DD-HHMMSS.log".
        names.push_back(folder + base + "-" + stamp + ".log");
    }
    return names;
}

} // namespace

TEST(DaemonStart, LogsToTheProgramFolderUntilSigterm) {
    Installation install;
    install.write("velmora-client.xml", "<config/>");
    RunningDaemon daemon(install);
    // The program's output goes into the failure message, so a missing banner shows what was
    // printed instead.
    ASSERT_TRUE(daemon.started) << daemon.program.out();
    const std::string banner =
        "morvik 16.0.0 (daemon), started with PID " + std::to_string(daemon.program.pid());
    // The console carries the banner with the "II: " prefix, while the log below carries it in
    // stamped form, so both forms of the same line are checked.
    EXPECT_EQ(firstLine(daemon.program.out()), "II: " + banner);

    daemon.program.signal(SIGTERM);
    EXPECT_EQ(daemon.program.wait(), 0);

    const std::string log = readFile(install.programDir() + "morvik-daemon.log");
    // Default pattern: date, time with milliseconds, the priority letter twice, (thread id), text.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}:II:\(\d+\):)");
    const std::string first = firstLine(log);
    std::smatch prefix;
    // match_continuous anchors the stamp at the start of the first log line; the suffix after it
    // must then be exactly the banner.
    ASSERT_TRUE(std::regex_search(first, prefix, stamp, std::regex_constants::match_continuous))
        << first;
    EXPECT_EQ(prefix.suffix().str(), banner);
    // Any "DD:(" entry shows that debug-level lines reach the file by default.
    EXPECT_NE(log.find("DD:("), std::string::npos) << log;
    EXPECT_NE(log.find("Config file loaded: '" + install.root()), std::string::npos) << log;
    EXPECT_NE(log.find("velmora-client.xml'"), std::string::npos) << log;
}

// Started with its standard descriptors closed, the daemon finds the null device there: its log
// file does not take the place of the console and receives no console copy, and no socket takes
// the place of the standard error.
TEST(DaemonStart, ClosedStandardDescriptorsAreTheNullDevice) {
    // Two closings are tried: only stdout and stderr, then all three including stdin.
    for (const char* closing : {">&- 2>&-", "<&- >&- 2>&-"}) {
        Installation install;
        install.write("velmora-client.xml", "<config/>");
        // bash -c takes the word after the script as $0, so exec replaces the shell with the
        // program after the redirections have closed the descriptors.
        BackgroundProgram daemon("/bin/bash",
                                 {"-c", std::string("exec \"$0\" ") + closing, install.program()},
                                 install.environment());
        // Readiness is the daemon answering a status request over the link, since no console
        // exists to show the banner.
        ASSERT_TRUE(waitFor([] { return !linkExchange(statusRequest).empty(); }, 15000)) << closing;
        for (int fd = 0; fd <= 2; ++fd) {
            const std::string link =
                "/proc/" + std::to_string(daemon.pid()) + "/fd/" + std::to_string(fd);
            // readlink writes no terminator; the zeroed buffer and the size minus one keep target
            // a C string.
            char target[256] = {};
            ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << link;
            EXPECT_STREQ(target, "/dev/null") << closing << " fd " << fd;
        }
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.wait(), 0) << closing;

        const std::string log = readFile(install.programDir() + "morvik-daemon.log");
        EXPECT_NE(log.find("(daemon), started with PID"), std::string::npos) << log;
        // Log entries begin with a date, so a line starting with two capitals and ": " would be a
        // console line copied into the file.
        const std::regex consoleForm("^[A-Z]{2}: ");
        std::vector<std::string> consoleLines;
        for (const std::string& line : linesOf(log)) {
            if (std::regex_search(line, consoleForm))
                consoleLines.push_back(line);
        }
        EXPECT_EQ(consoleLines, std::vector<std::string>{}) << closing;
    }
}

TEST(DaemonStart, RunServiceWinsAndTheLevelIsAlwaysDebug) {
    // The first run combines -r with a trace level and a command word, and the second puts -s
    // before -r; both must still start the daemon.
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
        // No TT entries may appear: the requested trace level is not applied, and debug is the
        // level in both runs.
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
    // The default log in the program folder must not be created when -f names another file.
    EXPECT_FALSE(fileExists(install.programDir() + "morvik-daemon.log"));
}

TEST(DaemonStart, LogFolderAndTempFolderUnwritableExitWith74) {
    Installation install;
    // Both the requested folder and the temp folder are missing, so neither the named file nor a
    // fallback can be opened.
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
    // The fallback takes the -f file's base name without ".log", followed by a date and a
    // six-digit time.
    const std::regex fallback("II: Logfile is " + temp.path() +
                              R"(daemon-\d{4}-\d\d-\d\d-\d{6}\.log)");
    bool found = false;
    std::string out = daemon.program.out();
    // Each line is matched whole. On the last line, with no line feed, end - at overshoots and
    // substr clamps to the rest, and at then jumps to the end to stop the loop.
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (std::regex_match(out.substr(at, end - at), fallback))
            found = true;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_TRUE(found) << out;
}

TEST(DaemonStart, RestartWithinASecondAppendsToTheSameFallback) {
    Installation install;
    TempDir temp;
    install.environment()["TMPDIR"] = temp.path();
    // A read-only, empty default log makes the daemon fall back to the temp folder while keeping
    // its own base name.
    const std::string mainLog = install.write("morvik/morvik-daemon.log", "");
    ::chmod(mainLog.c_str(), 0444);
    std::vector<int> pids;
    std::string first, second;
    // Two runs usually fall into one second; a run that crossed into the next is repeated.
    for (int attempt = 0; attempt < 5 && (first.empty() || first != second); ++attempt) {
        // Only the last attempt's pair is checked against the log, so PIDs from earlier attempts
        // are dropped.
        pids.clear();
        std::string used[2];
        for (std::string& path : used) {
            RunningDaemon daemon(install);
            ASSERT_TRUE(daemon.started) << daemon.program.out();
            daemon.program.signal(SIGTERM);
            ASSERT_EQ(daemon.program.wait(), 0) << daemon.program.out();
            path = fallbackIn(daemon.program.out());
            // rfind at position 0 tests that the path starts with the temp folder and the default
            // base name.
            ASSERT_EQ(path.rfind(temp.path() + "morvik-daemon-", 0), 0u) << daemon.program.out();
            pids.push_back(daemon.program.pid());
        }
        first = used[0];
        second = used[1];
    }
    ASSERT_EQ(first, second);
    const std::string log = readFile(first);
    for (int pid : pids)
        EXPECT_NE(log.find("(daemon), started with PID " + std::to_string(pid) + "\n"),
                  std::string::npos)
            << log;
    EXPECT_EQ(readFile(mainLog), "");
}

TEST(DaemonStart, FallbackNameHeldByALinkOrAnotherUsersFileIsRefusedAndEndsWith74) {
    struct Case {
        const char* what;
        bool link;
        const char* refusal; // the line before "Can't log to", after the path
    };
    // The '%' in each refusal stands for the path and is replaced below.
    const Case cases[] = {
        {"a link", true, "CC: Found unexpected symlink at '%', refusing to open file"},
        {"another user's file", false,
         "CC: File to open '%' belongs to another user, refusing to open"},
    };
    for (const Case& c : cases) {
        Installation install;
        TempDir temp;
        install.environment()["TMPDIR"] = temp.path();
        const std::string victim = install.write("victim", "precious\n");
        const auto names = comingFallbackNames(temp.path(), "daemon");
        // Every predicted name is occupied before the run, so whichever second the daemon stamps
        // finds a planted entry.
        for (const std::string& name : names) {
            if (c.link) {
                ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
            } else {
                Poco::File(victim).copyTo(name);
                ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0) << "planting needs root";
            }
        }
        auto run = runProgram(install.program(), {"-f", install.root() + "missing/daemon.log"},
                              install.environment());
        EXPECT_EQ(run.exitCode, 74) << c.what;
        // 13 is the length of "Can't log to "; the last such line names the fallback that was
        // refused.
        const std::string tried = run.out.substr(run.out.rfind("Can't log to ") + 13);
        const std::string path = firstLine(tried);
        // The refused path must be one of the planted names, which shows the daemon reached the
        // fallback step.
        ASSERT_NE(std::find(names.begin(), names.end(), path), names.end()) << run.out;
        std::string refusal = c.refusal;
        refusal.replace(refusal.find('%'), 1, path);
        // The refusal line must come directly before the final "Can't log to" line.
        EXPECT_NE(run.out.find(refusal + "\nCan't log to " + path + "\n"), std::string::npos)
            << c.what << "\n"
            << run.out;
        // Neither the link target nor the foreign-owned copy was written: both still hold the
        // original text.
        EXPECT_EQ(readFile(victim), "precious\n");
        EXPECT_EQ(readFile(path), "precious\n") << c.what;
    }
}
