#include "app/service/MorvikServiceControl.h"

#include "app/link/LinkClient.h"
#include "app/link/LinkFrame.h"
#include "app/service/ServiceSwitchRuns.h"
#include "platform/service/ServiceTypes.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/Version.h"
#include "runtime/ZonMessage.h"
#include "runtime/ZonProcess.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

namespace zon {

class MorvikService MorvikService("morvikService", "morvik", "Morvik service");

namespace {

constexpr const char morvikExecutable[] = "morvik.exe";

std::string prefixed(const std::string& text) {
    return std::string(morvikSupportPrefix) + ": " + text;
}

// The error line of a daemon that does not answer.
void logUnreachable() {
    topicError(topic::VH, prefixed(std::string("Can't reach ") + morvikExecutable));
}

// The bool under `key` when the reply has it, else false.
bool flag(const ZonMessage& reply, const char* key) {
    return reply.isValid() && reply.has(key) && reply.getBool(key);
}

// One status request; true with the reply's text when the daemon answered. The reply wait is
// bounded by the link's client: a daemon that accepts and never answers counts as not answering,
// as does one that resets the connection or fails the exchange otherwise.
bool requestStatus(std::string& replyText) {
    const ZonMessage request(static_cast<int>(ZonMessageType::MORVIK_STATUS_REQUEST));
    try {
        return sendRequest(request.toString(), replyText, false);
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Whether the daemon answers a status request with this version, without lines.
bool answersWithThisVersion() {
    std::string replyText;
    if (!requestStatus(replyText))
        return false;
    const ZonMessage reply(replyText);
    return reply.isValid() && reply.has(msgkey::kMorvikVersion) &&
           reply.getString(msgkey::kMorvikVersion) == requiredMorvikVersion();
}

// Whether another morvik.exe runs that may be a daemon: switch runs are left out.
bool isDaemonCandidateRunning() {
    return isProgramRunning(morvikExecutable, &isLeftOutOfDaemonSearch);
}

// Whether a morvik.exe that may be a daemon still runs once a switch run just started has had the
// time to mark itself; false as soon as none does.
bool daemonCandidateStays() {
    const std::uint64_t began = tickMilliseconds();
    while (tickMilliseconds() - began < static_cast<std::uint64_t>(switchRunMarkLimitMs)) {
        if (!isDaemonCandidateRunning())
            return false;
        Poco::Thread::sleep(morvikServePollPauseMs);
    }
    return isDaemonCandidateRunning();
}

enum class StartEnd { Serving, Stopped, Silent };

// Waits for the daemon of a service that is starting or has started to serve: until it answers
// with this version, the service has stopped (or is stopping), or the bound has passed.
StartEnd awaitMorvikServing() {
    const std::uint64_t began = tickMilliseconds();
    for (;;) {
        // The pause comes first: a daemon that cannot serve ends within it, and its service is
        // seen stopped before a request goes to whatever holds the port.
        Poco::Thread::sleep(morvikServePollPauseMs);
        std::uint32_t state = 0;
        if (MorvikService.readState(state) && (state == platform::SERVICE_STOPPED_STATE ||
                                               state == platform::SERVICE_STOP_PENDING_STATE))
            return StartEnd::Stopped;
        if (answersWithThisVersion())
            return StartEnd::Serving;
        if (tickMilliseconds() - began >= static_cast<std::uint64_t>(morvikServeWaitLimitMs))
            return StartEnd::Silent;
    }
}

} // namespace

bool queryMorvikStatus(bool* running, bool* service, bool* compatible) {
    std::string replyText;
    if (!requestStatus(replyText)) {
        topicDebug(topic::VH, std::string(morvikProgramName) + " is not running");
        return false;
    }
    topicDebug(topic::VH, "Received " + replyText);
    // A reply that does not parse holds no keys.
    const ZonMessage reply(replyText);
    if (running != nullptr)
        *running = flag(reply, msgkey::kVHSvrRunning);
    if (service != nullptr)
        *service = flag(reply, msgkey::kVHSvrService);
    if (compatible != nullptr) {
        const std::string required = requiredMorvikVersion();
        if (reply.isValid() && reply.has(msgkey::kMorvikVersion)) {
            const std::string version = reply.getString(msgkey::kMorvikVersion);
            *compatible = version == required;
            if (!*compatible)
                topicWarning(topic::VH, "Incompatible " + std::string(morvikProgramName) +
                                            " daemon found.  Running version: '" + version +
                                            "'.  Required version: '" + required + "'");
        } else {
            topicWarning(topic::VH, "Incompatible " + std::string(morvikProgramName) +
                                        " daemon found.  Running version: unknown.  Required "
                                        "version: '" +
                                        required + "'");
            *compatible = false;
        }
    }
    return true;
}

bool isMorvikReachable(bool* compatible) {
    if (queryMorvikStatus(nullptr, nullptr, compatible))
        return true;
    logUnreachable();
    return false;
}

bool isMorvikRunning(bool withLog) {
    const bool running = isProgramRunning(morvikExecutable);
    if (withLog)
        topicDebug(topic::VH, prefixed(std::string(morvikProgramName) +
                                       (running ? " is running" : " is not running")));
    return running;
}

bool checkRunningInstance() {
    // Another switch run is no daemon, whether it has reached its own mark or not.
    if (!isDaemonCandidateRunning())
        return false;
    const std::string name = morvikProgramName;
    topicDebug(topic::VH, prefixed("Found running " + name));
    // The daemon of a service that is still starting does not answer yet: that start is waited
    // out, as a start of this run's own is, and the daemon is not taken for one that has died.
    if (MorvikService.isStartPending()) {
        topicDebug(topic::VH, prefixed(name + " service is starting, waiting for it"));
        awaitMorvikServing();
    }
    bool compatible = false;
    const bool reachable = queryMorvikStatus(nullptr, nullptr, &compatible);
    if (!reachable) {
        // A switch run found before it had marked itself answers no more than a dead daemon.
        if (!daemonCandidateStays())
            return false;
        logUnreachable();
    }
    if (reachable && compatible) {
        // A daemon whose service is stopping still answers until it has gone: it is not kept,
        // and the stop below waits it out.
        if (!MorvikService.isStopPending()) {
            topicDebug(topic::VH, prefixed(name + " currently running, not starting again"));
            return true;
        }
        topicDebug(topic::VH, prefixed(name + " service is stopping, starting it again"));
    } else if (reachable) {
        topicWarning(topic::VH,
                     prefixed(name + " shutting down incompatible running instance and starting "
                                     "again"));
    } else {
        topicWarning(topic::VH, prefixed(name + " is not responding, trying to shut it down"));
    }
    // The start that follows decides the result, whether this stop worked or not.
    stopMorvikService();
    return false;
}

bool startMorvikService() {
    const std::string name = morvikProgramName;
    const ServiceStartLock lock;
    if (checkRunningInstance()) {
        topicDebug(topic::VH, name + " is active, not restarting");
        return true;
    }
    std::string errorText;
    if (!MorvikService.isInstalled(errorText)) {
        topicWarning(topic::VH, prefixed(name + " service not installed"));
        return false;
    }
    if (MorvikService.start(errorText)) {
        switch (awaitMorvikServing()) {
        case StartEnd::Serving:
            topicDebug(topic::VH, prefixed("Started " + name + " service"));
            return true;
        case StartEnd::Stopped:
            errorText = "'" + MorvikService.displayName() + "' did not reach the running state";
            break;
        case StartEnd::Silent:
            errorText = "'" + MorvikService.displayName() + "' did not answer within " +
                        std::to_string(morvikServeWaitLimitMs / 1000) + " seconds";
            break;
        }
    }
    topicError(topic::VH, prefixed("Can't start " + name + " service, error " + errorText));
    return false;
}

bool stopServiceOfRunningMorvik(const ServiceStopWording& wording) {
    const std::string name = morvikProgramName;
    const std::string prefix = std::string(wording.prefix) + ": ";
    if (!isMorvikRunning(false)) {
        if (wording.notRunningLine)
            topicDebug(topic::VH, prefix + name + " service is not running");
        return true;
    }
    std::string errorText;
    if (!MorvikService.isInstalled(errorText))
        return wording.notInstalledIsStopped;
    if (MorvikService.stop(errorText)) {
        topicDebug(topic::VH, prefix + "Stopped " + name + " service");
        return true;
    }
    topicError(topic::VH,
               prefix + "Can't stop " + name + " service, " + wording.errorWord + " " + errorText);
    return false;
}

bool stopMorvikService() {
    return stopServiceOfRunningMorvik({morvikSupportPrefix, /*notRunningLine=*/true,
                                       /*notInstalledIsStopped=*/false, "error"});
}

} // namespace zon
