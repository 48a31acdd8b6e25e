// Control of one service of the host's service manager: whether it is installed and active,
// start, stop, start on demand, and start and stop for everyone. A process that is not elevated
// starts and stops the service through the "net" command instead.
#pragma once

#include "platform/service/ServiceManager.h"

#include <cstdint>
#include <string>

namespace zon {

// Results of the service functions.
constexpr int serviceDone = 0;          // for serviceState: the service is active
constexpr int serviceNotRunning = -1;   // serviceStart: not running in time
constexpr int serviceFailed = -2;       // the manager or the service failed to open, or a call
constexpr int serviceInactive = -3;     // serviceState: stopped or stopping
constexpr int serviceNotInstalled = -4; // no such service

class ZonWinService {
public:
    ZonWinService(std::string logName, std::string serviceName, std::string serviceDisplayName);
    virtual ~ZonWinService() = default;

    // Each answers true on success; `errorText` is written only by the failures that name one.
    virtual bool isInstalled(std::string& errorText);
    virtual bool queryState(std::string& errorText);
    virtual bool start(std::string& errorText);
    virtual bool stop(std::string& errorText);
    virtual bool setOnDemand(std::string& errorText);
    virtual bool openToEveryone(std::string& errorText);

    // The service's current state (SERVICE_STOPPED_STATE and so on), read with the rights of
    // every caller; false when it cannot be read.
    bool readState(std::uint32_t& state) const;
    // Whether a stop, respectively a start, of the service is pending; false when it is not or
    // its state cannot be read.
    bool isStopPending() const;
    bool isStartPending() const;

    const std::string& displayName() const { return serviceDisplayName; }

private:
    const std::string logName;
    const std::string serviceName;
    const std::string serviceDisplayName;
};

// The daemon's own service; the object is made by the instance control.
class MorvikService : public ZonWinService {
public:
    using ZonWinService::ZonWinService;
};

// The service functions behind the operations; each answers one of the results above.
int serviceIsInstalled(std::string logName, std::string displayName, const std::string& serviceName,
                       std::string& errorText);
int serviceState(std::string logName, std::string displayName, const std::string& serviceName,
                 std::string& errorText);
int serviceStart(std::string logName, std::string displayName, const std::string& serviceName,
                 std::string& errorText);
// Sends the stop control and waits for the service to stop: done once it has; failed when the
// stop makes no progress for as long as the service's wait hint, and at least 10 seconds. A
// service already stopping is waited for; one whose start is pending is waited for within the
// same bound and then stopped; a control refused because the service's state changed meanwhile
// (another stop reached it first) goes on from the state read again.
int serviceStop(std::string logName, std::string displayName, const std::string& serviceName,
                std::string& errorText);
// Start and stop of a process that is not elevated: the service's state read first, and a
// service already active (start) or stopped (stop) done without more; a pending stop waited out,
// and for the stop a pending start too, as serviceStop waits. Else "net start" or "net stop"
// with the service name, run hidden; done when it ended with 0 within its bound, else failed with
// the reason in `errorText` (for the stop, unless the service's state changed meanwhile, as for
// serviceStop).
int zonServiceStartShell(std::string logName, std::string displayName,
                         const std::string& serviceName, std::string& errorText);
int zonServiceStopShell(std::string logName, std::string displayName,
                        const std::string& serviceName, std::string& errorText);
int serviceSetOnDemand(std::string logName, std::string displayName, const std::string& serviceName,
                       std::string& errorText);
int serviceGrantEveryone(std::string logName, std::string displayName,
                         const std::string& serviceName, std::string& errorText);

// The pause between two status queries while a start or a stop is pending: a tenth of the wait
// hint, at least 1 and at most 10 seconds.
std::uint32_t serviceQueryPause(std::uint32_t waitHintMs);

// Host calls of the service functions: the clock and sleep of the waits of a start and a stop,
// the opening of a service, the status queries, the start and the stop control. Tests replace
// them to script a service's progress without waiting. Null restores the host's own.
struct ServiceControlHost {
    void (*sleep)(std::uint32_t milliseconds);
    std::uint64_t (*now)();
    platform::ServiceHandle (*openService)(platform::ServiceHandle manager, const std::string& name,
                                           std::uint32_t access);
    bool (*queryStatus)(platform::ServiceHandle service, platform::ServiceStatusProcess& status);
    bool (*startService)(platform::ServiceHandle service);
    bool (*controlService)(platform::ServiceHandle service, std::uint32_t control,
                           platform::ServiceStatusProcess& status);
};
void setServiceControlHost(const ServiceControlHost* host);

} // namespace zon
