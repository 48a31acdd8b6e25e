#include "runtime/ZonWinService.h"

#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/ZonProcess.h"

#include <Poco/Thread.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zon {

namespace {

using namespace platform;

constexpr std::uint32_t minQueryPauseMs = 1000;
constexpr std::uint32_t maxQueryPauseMs = 10000;
// How long "net" may take: its own waits end after the service's wait hint without progress.
constexpr int netWaitLimitMs = 30000;
// A stop is waited for in short pauses, so that the caller goes on soon after it has ended, for
// as long as the service's wait hint asks without progress, and at least 10 seconds.
constexpr std::uint32_t stopQueryPauseMs = 100;
constexpr std::uint32_t stopProgressLimitMs = 10000;
// What everyone may do once the service is open to everyone: start, stop, read its settings.
constexpr std::uint32_t everyoneRights =
    SERVICE_START_ACCESS | SERVICE_STOP_ACCESS | READ_CONTROL_ACCESS;

void hostSleep(std::uint32_t milliseconds) {
    Poco::Thread::sleep(static_cast<long>(milliseconds));
}

const ServiceControlHost hostCalls = {
    &hostSleep,          &tickMilliseconds,       &platform::openService,
    &queryServiceStatus, &platform::startService, &platform::controlService};
const ServiceControlHost* host = &hostCalls;

std::string lastErrorText() {
    return systemErrorText(lastWinError());
}

void debugLine(const std::string& logName, const std::string& text) {
    if (isDebugEnabled(getLogger()))
        logDebug(logName + ": " + text);
}

void errorLine(const std::string& logName, const std::string& text) {
    logError(logName + ": " + text);
}

// The manager opened with full access (as every service function but serviceIsInstalled opens
// it, unless told otherwise) and, when that worked, the service with the access given.
class OpenedService {
public:
    OpenedService(const std::string& serviceName, std::uint32_t access,
                  std::uint32_t managerAccess = SC_MANAGER_ALL_ACCESS_RIGHTS)
        : manager_(openServiceManager(managerAccess)), managerError_(lastWinError()),
          service_(manager_ ? host->openService(manager_.get(), serviceName, access) : nullptr),
          serviceError_(lastWinError()) {}

    // False when the manager did not open, with `errorText` telling so (with the system's text
    // unless `bare`).
    bool managerOpened(std::string& errorText, bool bare = false) const {
        if (manager_)
            return true;
        errorText = "Couldn't open windows service manager";
        if (!bare)
            errorText += ", " + systemErrorText(managerError_);
        return false;
    }
    bool serviceOpened() const { return static_cast<bool>(service_); }
    ServiceHandle service() const { return service_.get(); }
    // The system's text for the failed opening of the service.
    std::string serviceErrorText() const { return systemErrorText(serviceError_); }

private:
    ScopedServiceHandle manager_;
    std::uint32_t managerError_;
    ScopedServiceHandle service_;
    std::uint32_t serviceError_;
};

// The shared opening failure of serviceState and serviceGrantEveryone, after the service could
// not be opened: not installed, or installed and not to be opened (a failure too).
int notOpenedQuietly(const std::string& logName, const std::string& displayName,
                     const std::string& serviceName, std::string& errorText) {
    const int installed = serviceIsInstalled(logName, displayName, serviceName, errorText);
    if (installed == serviceNotInstalled) {
        errorText = "'" + displayName + "' not installed";
        debugLine(logName, errorText);
        return serviceNotInstalled;
    }
    errorText = "Service not found '" + displayName + "' (?)";
    debugLine(logName, errorText);
    // An installed service that cannot be opened is not known to be active.
    return installed == serviceDone ? serviceFailed : installed;
}

// The opening failure of serviceStart, serviceStop and serviceSetOnDemand: not installed, or
// the service could not be opened, with an error line. `openText` names the failure to open.
int notOpenedLoudly(const std::string& logName, const std::string& displayName,
                    const std::string& serviceName, const std::string& openText,
                    std::string& errorText) {
    if (serviceIsInstalled(logName, displayName, serviceName, errorText) == serviceNotInstalled) {
        errorText = "'" + displayName + "' not installed";
        errorLine(logName, errorText);
        return serviceNotInstalled;
    }
    errorText = openText;
    errorLine(logName, errorText);
    return serviceFailed;
}

// How a wait polls a pending state: the pause between two queries, given the wait hint, and the
// least time without progress before it gives up.
struct WaitPace {
    std::uint32_t (*pause)(std::uint32_t waitHintMs);
    std::uint32_t minimumLimitMs;
};

std::uint32_t stopQueryPause(std::uint32_t /*waitHintMs*/) {
    return stopQueryPauseMs;
}

const WaitPace startPace = {&serviceQueryPause, 0};
const WaitPace stopPace = {&stopQueryPause, stopProgressLimitMs};

// Queries the status while it is `pending`, sleeping between the queries, until the check point
// stops growing for longer than the wait hint (and the pace's least limit).
enum class PendingEnd { Left, TimedOut, QueryFailed };
PendingEnd waitWhilePending(ServiceHandle service, ServiceStatusProcess& status,
                            std::uint32_t pending, const WaitPace& pace) {
    std::uint64_t noted = host->now();
    std::uint32_t checkPoint = status.checkPoint;
    while (status.currentState == pending) {
        host->sleep(pace.pause(status.waitHint));
        if (!host->queryStatus(service, status))
            return PendingEnd::QueryFailed;
        // A service that has left the pending state reports no wait hint: it is done, not late.
        if (status.currentState != pending)
            break;
        if (status.checkPoint > checkPoint) {
            noted = host->now();
            checkPoint = status.checkPoint;
        } else if (host->now() - noted > std::max(status.waitHint, pace.minimumLimitMs)) {
            return PendingEnd::TimedOut;
        }
    }
    return PendingEnd::Left;
}

// Waits, for a stop, while the service's start or stop is `pending`: done once the service has
// left that state; failed, with `errorText`, when it made no progress for too long or could not
// be queried.
int awaitForStop(const std::string& logName, const std::string& displayName, ServiceHandle service,
                 ServiceStatusProcess& status, std::uint32_t pending, std::string& errorText) {
    switch (waitWhilePending(service, status, pending, stopPace)) {
    case PendingEnd::Left:
        return serviceDone;
    case PendingEnd::TimedOut:
        errorText = "Can't stop '" + displayName + "' service, timeout";
        errorLine(logName, errorText);
        return serviceFailed;
    case PendingEnd::QueryFailed:
        break;
    }
    errorText = "Can't query '" + displayName + "' service status, " + lastErrorText();
    return serviceFailed;
}

// The service opened for its status alone, which needs no elevation.
class StatusReader {
public:
    explicit StatusReader(const std::string& serviceName)
        : opened_(serviceName, SERVICE_QUERY_STATUS_ACCESS, GENERIC_READ_ACCESS) {}
    // False when the service cannot be opened or queried.
    bool read(ServiceStatusProcess& status) const {
        return opened_.serviceOpened() && host->queryStatus(opened_.service(), status);
    }
    ServiceHandle service() const { return opened_.service(); }

private:
    OpenedService opened_;
};

// Runs "net" with `verb` and the service name hidden through the shell and waits for it, within
// a bound: its exit code tells whether the service was started or stopped.
int runNet(const std::string& verb, const std::string& serviceName, const char* label,
           std::string& errorText) {
    const std::string command = "'net " + verb + " " + serviceName + "'";
    ZonProcess record;
    if (!runShellCommandWithProcess(record, label, "net", {verb, serviceName})) {
        errorText = "Can't run " + command;
        return serviceFailed;
    }
    // A command that does not end in time is ended when the record closes.
    if (!record.wait(netWaitLimitMs)) {
        errorText =
            command + " did not end within " + std::to_string(netWaitLimitMs / 1000) + " seconds";
        return serviceFailed;
    }
    if (!record.hasExited) {
        errorText = command + " ended with an unknown exit code";
        return serviceFailed;
    }
    if (record.exitCode != 0) {
        errorText = command + " failed with exit code " + std::to_string(record.exitCode);
        return serviceFailed;
    }
    return serviceDone;
}

// Sends the stop to a service that can take it: true once sent, with `status` as it is then;
// false, with `errorText`, when refused.
using StopRequest = std::function<bool(ServiceStatusProcess& status, std::string& errorText)>;

// How many times a stop sends its request at most: once, and again each time the service refused
// it because its state had changed meanwhile.
constexpr int maxStopRequests = 3;

// A service that takes no stop request in this state: stopped, stopping, or still starting.
bool takesNoStop(std::uint32_t state) {
    return state == SERVICE_STOPPED_STATE || state == SERVICE_STOP_PENDING_STATE ||
           state == SERVICE_START_PENDING_STATE;
}

// Stops the service from the state that `status` holds and returns once it has stopped: a stopped
// service is done; a stopping one is waited for; one whose start is pending is waited for, within
// the bound of a pending stop, and then stopped; any other is sent the request. A request refused
// by a service whose state changed meanwhile (another stop came first, or the start was still
// pending) goes on from the state read again; any other refusal fails the stop, with an error
// line when `refusalLine`.
int stopFromState(const std::string& logName, const std::string& displayName, ServiceHandle service,
                  ServiceStatusProcess& status, const StopRequest& request, bool refusalLine,
                  std::string& errorText) {
    for (int requests = 0;;) {
        switch (status.currentState) {
        case SERVICE_STOPPED_STATE:
            debugLine(logName, "'" + displayName + "' service is stopped");
            return serviceDone;
        case SERVICE_STOP_PENDING_STATE:
            debugLine(logName, "'" + displayName + "' service is stopping");
            return awaitForStop(logName, displayName, service, status, SERVICE_STOP_PENDING_STATE,
                                errorText);
        case SERVICE_START_PENDING_STATE: {
            debugLine(logName, "'" + displayName + "' service is starting");
            const int started = awaitForStop(logName, displayName, service, status,
                                             SERVICE_START_PENDING_STATE, errorText);
            if (started != serviceDone)
                return started;
            continue;
        }
        default:
            break;
        }
        // A refusal that the stop goes on from leaves `errorText` as it was.
        std::string refusal;
        if (request(status, refusal))
            return awaitForStop(logName, displayName, service, status, SERVICE_STOP_PENDING_STATE,
                                errorText);
        if (++requests < maxStopRequests && host->queryStatus(service, status) &&
            takesNoStop(status.currentState))
            continue;
        errorText = refusal;
        if (refusalLine)
            errorLine(logName, errorText);
        return serviceFailed;
    }
}

} // namespace

std::uint32_t serviceQueryPause(std::uint32_t waitHintMs) {
    return std::clamp(waitHintMs / 10, minQueryPauseMs, maxQueryPauseMs);
}

void setServiceControlHost(const ServiceControlHost* replacement) {
    host = replacement != nullptr ? replacement : &hostCalls;
}

ZonWinService::ZonWinService(std::string logName, std::string serviceName,
                             std::string serviceDisplayName)
    : logName(std::move(logName)), serviceName(std::move(serviceName)),
      serviceDisplayName(std::move(serviceDisplayName)) {}

bool ZonWinService::isInstalled(std::string& errorText) {
    return serviceIsInstalled(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

bool ZonWinService::queryState(std::string& errorText) {
    return serviceState(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

bool ZonWinService::start(std::string& errorText) {
    if (!isElevated())
        return zonServiceStartShell(logName, serviceDisplayName, serviceName, errorText) ==
               serviceDone;
    return serviceStart(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

bool ZonWinService::stop(std::string& errorText) {
    if (!isElevated())
        return zonServiceStopShell(logName, serviceDisplayName, serviceName, errorText) ==
               serviceDone;
    return serviceStop(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

bool ZonWinService::readState(std::uint32_t& state) const {
    const StatusReader reader(serviceName);
    ServiceStatusProcess status;
    if (!reader.read(status))
        return false;
    state = status.currentState;
    return true;
}

bool ZonWinService::isStopPending() const {
    std::uint32_t state = 0;
    return readState(state) && state == SERVICE_STOP_PENDING_STATE;
}

bool ZonWinService::isStartPending() const {
    std::uint32_t state = 0;
    return readState(state) && state == SERVICE_START_PENDING_STATE;
}

bool ZonWinService::setOnDemand(std::string& errorText) {
    return serviceSetOnDemand(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

bool ZonWinService::openToEveryone(std::string& errorText) {
    return serviceGrantEveryone(logName, serviceDisplayName, serviceName, errorText) == serviceDone;
}

int serviceIsInstalled(std::string logName, std::string displayName, const std::string& serviceName,
                       std::string& errorText) {
    ScopedServiceHandle manager(openServiceManager(GENERIC_READ_ACCESS));
    if (!manager) {
        errorText = "Couldn't open windows service manager, " + lastErrorText();
        return serviceFailed;
    }
    ScopedServiceHandle service(host->openService(manager.get(), serviceName, GENERIC_READ_ACCESS));
    if (service)
        return serviceDone;
    const std::uint32_t code = lastWinError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST_CODE) {
        debugLine(logName, "'" + displayName + "' service is not installed");
        return serviceNotInstalled;
    }
    errorText = "Can't open '" + displayName + "' service, err " + systemErrorText(code);
    return serviceFailed;
}

int serviceState(std::string logName, std::string displayName, const std::string& serviceName,
                 std::string& errorText) {
    OpenedService opened(serviceName, SERVICE_ALL_ACCESS_RIGHTS);
    if (!opened.managerOpened(errorText))
        return serviceFailed;
    if (!opened.serviceOpened())
        return notOpenedQuietly(logName, displayName, serviceName, errorText);
    ServiceStatusProcess status;
    if (!host->queryStatus(opened.service(), status)) {
        errorText = "Can't query '" + displayName + "' service state, " + lastErrorText();
        return serviceFailed;
    }
    if (status.currentState == SERVICE_STOPPED_STATE ||
        status.currentState == SERVICE_STOP_PENDING_STATE)
        return serviceInactive;
    return serviceDone;
}

int serviceStart(std::string logName, std::string displayName, const std::string& serviceName,
                 std::string& errorText) {
    OpenedService opened(serviceName, SERVICE_ALL_ACCESS_RIGHTS);
    if (!opened.managerOpened(errorText))
        return serviceFailed;
    if (!opened.serviceOpened())
        return notOpenedLoudly(logName, displayName, serviceName,
                               "Can't open '" + displayName + "' service", errorText);
    const std::string queryFailure = "Can't query '" + displayName + "' service state (";
    ServiceStatusProcess status;
    if (!host->queryStatus(opened.service(), status)) {
        errorText = queryFailure + "1), " + lastErrorText();
        return serviceFailed;
    }
    if (status.currentState != SERVICE_STOPPED_STATE &&
        status.currentState != SERVICE_STOP_PENDING_STATE)
        return serviceDone;

    switch (waitWhilePending(opened.service(), status, SERVICE_STOP_PENDING_STATE, startPace)) {
    case PendingEnd::QueryFailed:
        errorText = queryFailure + "2), " + lastErrorText();
        return serviceFailed;
    case PendingEnd::TimedOut:
        errorText = "Can't start '" + displayName + "' service, timeout";
        return serviceNotRunning;
    case PendingEnd::Left:
        break;
    }

    if (!host->startService(opened.service())) {
        errorText = "Can't start '" + displayName + "' state, , " + lastErrorText();
        return serviceFailed;
    }
    debugLine(logName, "'" + displayName + "' service start pending");
    if (!host->queryStatus(opened.service(), status)) {
        errorText = queryFailure + "3), " + lastErrorText();
        return serviceFailed;
    }
    if (waitWhilePending(opened.service(), status, SERVICE_START_PENDING_STATE, startPace) ==
        PendingEnd::QueryFailed) {
        errorText = queryFailure + "4), " + lastErrorText();
        return serviceFailed;
    }
    if (status.currentState == SERVICE_RUNNING_STATE)
        return serviceDone;
    debugLine(logName, "Current State " + std::to_string(status.currentState));
    debugLine(logName, "Exit Code     " + std::to_string(status.win32ExitCode));
    debugLine(logName, "Check Point   " + std::to_string(status.checkPoint));
    debugLine(logName, "Wait Hint     " + std::to_string(status.waitHint));
    // Callers report the error text: a start that failed this way needs one of its own.
    errorText = "'" + displayName + "' did not reach the running state";
    return serviceNotRunning;
}

int serviceStop(std::string logName, std::string displayName, const std::string& serviceName,
                std::string& errorText) {
    OpenedService opened(serviceName, SERVICE_ALL_ACCESS_RIGHTS);
    if (!opened.managerOpened(errorText, true))
        return serviceFailed;
    if (!opened.serviceOpened())
        return notOpenedLoudly(
            logName, displayName, serviceName,
            "Can't open '" + displayName + "' service, " + opened.serviceErrorText(), errorText);
    ServiceStatusProcess status;
    if (!host->queryStatus(opened.service(), status)) {
        errorText = "Can't query '" + displayName + "' service status, " + lastErrorText();
        return serviceFailed;
    }
    const StopRequest control = [&](ServiceStatusProcess& current, std::string& text) {
        if (!host->controlService(opened.service(), SERVICE_CONTROL_STOP_CODE, current)) {
            text = "Can't stop '" + displayName + "' service, " + lastErrorText();
            return false;
        }
        debugLine(logName, "'" + displayName + "' service stopped");
        return true;
    };
    // Back once the service has stopped: a start right after this one finds no daemon on its
    // way out.
    return stopFromState(logName, displayName, opened.service(), status, control, true, errorText);
}

// Without elevation the state is read first, as the elevated path reads it: "net" ends with the
// same code for a service already started or stopped as for a refusal. A state that cannot be
// read leaves the answer to "net".
int zonServiceStartShell(std::string /*logName*/, std::string displayName,
                         const std::string& serviceName, std::string& errorText) {
    const StatusReader reader(serviceName);
    ServiceStatusProcess status;
    if (reader.read(status)) {
        const PendingEnd stop =
            waitWhilePending(reader.service(), status, SERVICE_STOP_PENDING_STATE, stopPace);
        if (stop == PendingEnd::TimedOut) {
            errorText = "Can't start '" + displayName + "' service, timeout";
            return serviceNotRunning;
        }
        // Already active or on its way.
        if (stop == PendingEnd::Left && status.currentState != SERVICE_STOPPED_STATE)
            return serviceDone;
    }
    return runNet("start", serviceName, "zonServiceStartShell", errorText);
}

int zonServiceStopShell(std::string logName, std::string displayName,
                        const std::string& serviceName, std::string& errorText) {
    const StatusReader reader(serviceName);
    ServiceStatusProcess status;
    if (!reader.read(status))
        return runNet("stop", serviceName, "zonServiceStopShell", errorText);
    const StopRequest net = [&](ServiceStatusProcess& current, std::string& text) {
        if (runNet("stop", serviceName, "zonServiceStopShell", text) != serviceDone)
            return false;
        // "net" ends with 0 once the service has stopped.
        current.currentState = SERVICE_STOPPED_STATE;
        return true;
    };
    return stopFromState(logName, displayName, reader.service(), status, net, false, errorText);
}

int serviceSetOnDemand(std::string logName, std::string displayName, const std::string& serviceName,
                       std::string& errorText) {
    OpenedService opened(serviceName, SERVICE_ALL_ACCESS_RIGHTS);
    if (!opened.managerOpened(errorText))
        return serviceFailed;
    if (!opened.serviceOpened())
        return notOpenedLoudly(logName, displayName, serviceName,
                               "Can't open '" + displayName + "' service", errorText);
    if (!changeServiceStartType(opened.service(), SERVICE_DEMAND_START_TYPE)) {
        errorText = "Can't change '" + displayName + "' to on-demand start up";
        errorLine(logName, errorText);
        return serviceFailed;
    }
    return serviceDone;
}

int serviceGrantEveryone(std::string logName, std::string displayName,
                         const std::string& serviceName, std::string& errorText) {
    OpenedService opened(serviceName, READ_CONTROL_ACCESS | WRITE_DAC_ACCESS);
    if (!opened.managerOpened(errorText))
        return serviceFailed;
    if (!opened.serviceOpened())
        return notOpenedQuietly(logName, displayName, serviceName, errorText);
    std::vector<ServiceAccessEntry> access;
    if (!queryServiceAccess(opened.service(), access)) {
        errorLine(logName, "QueryServiceObjectSecurity failed " + lastErrorText());
        return serviceFailed;
    }
    // Set, not added to: everyone's entry holds exactly these rights afterwards.
    access.erase(std::remove_if(access.begin(), access.end(),
                                [](const ServiceAccessEntry& e) { return e.sid == everyoneSid; }),
                 access.end());
    access.push_back({everyoneSid, everyoneRights});
    if (!setServiceAccess(opened.service(), access)) {
        errorLine(logName, "SetServiceObjectSecurity failed " + lastErrorText());
        return serviceFailed;
    }
    debugLine(logName, "Service DACL updated successfully");
    return serviceDone;
}

} // namespace zon
