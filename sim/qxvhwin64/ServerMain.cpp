// The stand-in VirtualHere USB server, qxvhwin64.exe:
//
//   qxvhwin64.exe -c <configuration file> [-l <log file>]
//
// It runs until it is asked to end (SIGTERM or SIGINT), and ends by itself after its maximum
// lifetime, so that no test leaves one behind: MORVIK_SIM_SERVER_LIFETIME seconds (default
// 300). With a log file it appends a start line and an end line:
//
//   qxvhwin64.exe: started, pid <pid>, config <configuration file>
//   qxvhwin64.exe: ended, pid <pid>, <terminated|lifetime over>
//
// A wrong command line prints the usage to standard error and ends with 2.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr long defaultLifetimeSeconds = 300;

struct Options {
    std::string configuration;
    std::string log;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-c" || word == "-l") && i + 1 < argc)
            (word == "-c" ? options.configuration : options.log) = argv[++i];
        else
            return false;
    }
    return !options.configuration.empty();
}

long lifetimeSeconds() {
    const char* setting = std::getenv("MORVIK_SIM_SERVER_LIFETIME");
    if (setting == nullptr)
        return defaultLifetimeSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(setting, &end, 10);
    return (end != setting && *end == '\0' && seconds > 0) ? seconds : defaultLifetimeSeconds;
}

void writeLog(const std::string& path, const std::string& line) {
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "qxvhwin64.exe: %s\n", line.c_str());
        std::fclose(file);
    }
}

// Waits for SIGTERM or SIGINT until the deadline; true when one came.
bool waitForEndRequest(long seconds) {
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    for (;;) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        struct timespec left {
            deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec
        };
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0)
            return false;
        if (sigtimedwait(&endSignals, nullptr, &left) > 0)
            return true;
        if (errno == EAGAIN)
            return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: qxvhwin64.exe -c <configuration file> [-l <log file>]\n");
        return 2;
    }
    // The end signals are taken by the wait below, never by their default action.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);

    const std::string pid = std::to_string(getpid());
    writeLog(options.log, "started, pid " + pid + ", config " + options.configuration);
    const bool asked = waitForEndRequest(lifetimeSeconds());
    writeLog(options.log, "ended, pid " + pid + ", " + (asked ? "terminated" : "lifetime over"));
    return 0;
}
