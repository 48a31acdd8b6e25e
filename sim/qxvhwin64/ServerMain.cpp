// The stand-in VirtualHere USB server, qxvhwin64.exe:
//
//   qxvhwin64.exe -c <configuration file> [-l <log file>]
//
// It reads the configuration file it was started with (ServerName, TCPPort and the hook lines;
// an unreadable file leaves it without hook lines) and opens its control channel
// (ControlChannel.h), writing the channel's port to "qxvhwin64.port" in the configuration
// file's folder. Each simulated event that comes in on the channel (SimEvents.h) makes it run
// the event's hook line as the real server does on Windows (HookRun.h), with the event's values
// in place of the placeholders, and wait for it (up to 60 s). On Windows the command
// interpreter runs the line's text as written (`cmd.exe /c <text>`); on the Linux host the
// program named after `start "" /b` is run directly (HookLine.h). The answer is the exit code
// of the hook's program or why it could not run.
//
// It runs until it is asked to end (on Linux SIGTERM or SIGINT; on Windows its end event, which
// the stand-in library's vhsStop sets, or a console control event), and ends by itself after
// its maximum lifetime, so that no test leaves one behind: MORVIK_SIM_SERVER_LIFETIME seconds
// (default 300), or no end by itself when it is "unlimited" (`make run`). With a log file it
// appends these lines, and the hook programs' output goes there too:
//
//   qxvhwin64.exe: started, pid <pid>, config <configuration file>
//   qxvhwin64.exe: lifetime <seconds> s                             (or: lifetime unlimited)
//   qxvhwin64.exe: config read, ServerName <name>, TCPPort <port>   (or: config not readable)
//   qxvhwin64.exe: control port <port>                              (or: no control channel, <why>)
//   qxvhwin64.exe: <hook key>: exit <code>                          (or: error <reason>), per event
//   qxvhwin64.exe: ended, pid <pid>, <terminated|lifetime over>
//
// A wrong command line prints the usage to standard error and ends with 2.
#include "ControlChannel.h"
#include "HookRun.h"
#include "ServerConfiguration.h"
#include "ServerLoop.h"
#include "SimEvents.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

// The lifetime in seconds; none when the setting is "unlimited".
std::optional<long> lifetimeSeconds() {
    const char* setting = std::getenv("MORVIK_SIM_SERVER_LIFETIME");
    if (setting == nullptr)
        return defaultLifetimeSeconds;
    if (std::string(setting) == "unlimited")
        return std::nullopt;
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
#ifdef _WIN32
    const auto slash = configuration.find_last_of("\\/");
#else
    const auto slash = configuration.rfind('/');
#endif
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

    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < event->placeholders.size(); ++i)
        values.emplace_back(event->placeholders[i], request[i + 1]);
    const qxvh::HookOutcome outcome = qxvh::runHookLine(
        event->hook, configuration.value(event->hook), values, options.log, hookLimitSeconds);
    return outcome.ran ? "exit " + std::to_string(outcome.exitCode) : "error " + outcome.reason;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: qxvhwin64.exe -c <configuration file> [-l <log file>]\n");
        return 2;
    }
    qxvh::takeEndRequests();
    const std::string pid = std::to_string(platform::currentProcessId());
    writeLog(options.log, "started, pid " + pid + ", config " + options.configuration);
    const std::optional<long> lifetime = lifetimeSeconds();
    writeLog(options.log, lifetime ? "lifetime " + std::to_string(*lifetime) + " s"
                                   : std::string("lifetime unlimited"));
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
    const bool asked = qxvh::serve(
        listening ? &channel : nullptr, lifetime, [&](const std::vector<std::string>& request) {
            const std::string answer = handleEvent(configuration, options, request);
            const qxvh::SimEvent* event = qxvh::findEvent(request.at(0));
            writeLog(options.log, (event != nullptr ? event->hook : request[0]) + ": " + answer);
            return answer;
        });
    writeLog(options.log, "ended, pid " + pid + ", " + (asked ? "terminated" : "lifetime over"));
    return 0;
}
