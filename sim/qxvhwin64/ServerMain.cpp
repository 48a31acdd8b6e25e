// The stand-in VirtualHere USB server, qxvhwin64.exe:
//
//   qxvhwin64.exe -c <configuration file> [-l <log file>]
//
// It reads the configuration file it was started with (ServerName, TCPPort and the hook lines;
// an unreadable file leaves it without hook lines) and opens its control channel
// (ControlChannel.h), writing the channel's port to "qxvhwin64.port" in the configuration
// file's folder. Each simulated event that comes in on the channel (SimEvents.h) makes it run
// the event's hook line as the real server does on Windows (HookLine.h): the program named
// after `start "" /b`, with the event's values in place of the placeholders, run directly and
// waited for (up to 60 s). The answer is the program's exit code or why it could not run.
//
// It runs until it is asked to end (SIGTERM or SIGINT), and ends by itself after its maximum
// lifetime, so that no test leaves one behind: MORVIK_SIM_SERVER_LIFETIME seconds (default
// 300). With a log file it appends these lines, and the hook programs' output goes there too:
//
//   qxvhwin64.exe: started, pid <pid>, config <configuration file>
//   qxvhwin64.exe: config read, ServerName <name>, TCPPort <port>   (or: config not readable)
//   qxvhwin64.exe: control port <port>                              (or: no control channel, <why>)
//   qxvhwin64.exe: <hook key>: exit <code>                          (or: error <reason>), per event
//   qxvhwin64.exe: ended, pid <pid>, <terminated|lifetime over>
//
// A wrong command line prints the usage to standard error and ends with 2.
#include "ControlChannel.h"
#include "HookLine.h"
#include "HookRun.h"
#include "ServerConfiguration.h"
#include "SimEvents.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr long defaultLifetimeSeconds = 300;
constexpr int hookLimitSeconds = 60;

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

std::string portFilePath(const std::string& configuration) {
    const auto slash = configuration.rfind('/');
    return (slash == std::string::npos ? std::string() : configuration.substr(0, slash + 1)) +
           "qxvhwin64.port";
}

// Runs the hook line of one simulated event; the answer of the control channel.
std::string handleEvent(const qxvh::ServerConfiguration& configuration, const Options& options,
                        const std::vector<std::string>& request) {
    const qxvh::SimEvent* event = qxvh::findEvent(request.at(0));
    if (event == nullptr)
        return "error unknown event '" + request[0] + "'";
    if (request.size() - 1 != event->placeholders.size())
        return "error " + request[0] + " takes " + std::to_string(event->placeholders.size()) +
               " values";
    if (!configuration.has(event->hook))
        return std::string("error no hook line ") + event->hook;

    qxvh::HookCommand command;
    std::string reason;
    if (!qxvh::parseHookLine(configuration.value(event->hook), command, reason))
        return std::string("error hook line ") + event->hook + " " + reason;
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < event->placeholders.size(); ++i)
        values.emplace_back(event->placeholders[i], request[i + 1]);
    const qxvh::HookOutcome outcome =
        qxvh::runHookProgram(command.program, qxvh::fillPlaceholders(command.arguments, values),
                             options.log, hookLimitSeconds);
    return outcome.ran ? "exit " + std::to_string(outcome.exitCode) : "error " + outcome.reason;
}

using RequestHandler = std::function<std::string(const std::vector<std::string>&)>;

// Serves the control channel (when there is one) until SIGTERM or SIGINT (true) or the end of
// the lifetime (false).
bool serve(int signals, qxvh::ControlChannel* channel, long seconds, const RequestHandler& handle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd watched[2] = {{signals, POLLIN, 0},
                             {channel != nullptr ? channel->descriptor() : -1, POLLIN, 0}};
        const int timeout = static_cast<int>(std::min<long long>(left, 60000));
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR)
            return false;
        if ((watched[0].revents & POLLIN) != 0)
            return true;
        if (channel != nullptr && (watched[1].revents & POLLIN) != 0)
            channel->serveOne(handle);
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
    const int signals = ::signalfd(-1, &endSignals, SFD_CLOEXEC);

    const std::string pid = std::to_string(getpid());
    writeLog(options.log, "started, pid " + pid + ", config " + options.configuration);
    const qxvh::ServerConfiguration configuration =
        qxvh::readServerConfiguration(options.configuration);
    writeLog(options.log, configuration.readable
                              ? "config read, ServerName " + configuration.value("ServerName") +
                                    ", TCPPort " + configuration.value("TCPPort")
                              : std::string("config not readable"));

    qxvh::ControlChannel channel;
    std::string reason;
    const bool listening = channel.open(portFilePath(options.configuration), reason);
    writeLog(options.log, listening ? "control port " + std::to_string(channel.port())
                                    : "no control channel, " + reason);
    const bool asked = serve(
        signals, listening ? &channel : nullptr, lifetimeSeconds(),
        [&](const std::vector<std::string>& request) {
            const std::string answer = handleEvent(configuration, options, request);
            const qxvh::SimEvent* event = qxvh::findEvent(request.at(0));
            writeLog(options.log, (event != nullptr ? event->hook : request[0]) + ": " + answer);
            return answer;
        });
    writeLog(options.log, "ended, pid " + pid + ", " + (asked ? "terminated" : "lifetime over"));
    return 0;
}
