// The calls that the program makes of the service manager. On Windows they are the service
// control manager's own (platform/win/service/); on the Linux host they act on the host's service
// database (platform/host/service/ServiceDatabase.h) in its place. Every call fails with the
// Windows code that the Windows call gives (1060 for a service that does not exist), set as the
// thread's last error.
//
// On the Linux host a service's state follows its process: a start launches the recorded command
// line detached, marked as started by the service manager (platform/ServiceMarker.h) and without
// a console, and the service is running while that process lives, unless the process tells that
// its start is still pending (platform/host/service/ServiceStatusReport.h); a stop asks the
// process to end and does not wait: the service is stop pending until the process has gone,
// stopped after.
// Rights there: a caller that is not elevated opens the manager for reading only, and a service
// for reading and for what the service's access list grants to everyone ("S-1-1-0"); anything
// more fails with 5.
#pragma once

#include "platform/service/ServiceTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Access rights, with their Windows values.
constexpr std::uint32_t GENERIC_READ_ACCESS = 0x80000000;
constexpr std::uint32_t GENERIC_ALL_ACCESS = 0x10000000;
constexpr std::uint32_t DELETE_ACCESS = 0x10000;
constexpr std::uint32_t READ_CONTROL_ACCESS = 0x20000;
constexpr std::uint32_t WRITE_DAC_ACCESS = 0x40000;
constexpr std::uint32_t SC_MANAGER_CONNECT_ACCESS = 0x0001;
constexpr std::uint32_t SC_MANAGER_CREATE_SERVICE_ACCESS = 0x0002;
constexpr std::uint32_t SC_MANAGER_ENUMERATE_SERVICE_ACCESS = 0x0004;
constexpr std::uint32_t SC_MANAGER_ALL_ACCESS_RIGHTS = 0xF003F;
constexpr std::uint32_t SERVICE_QUERY_CONFIG_ACCESS = 0x0001;
constexpr std::uint32_t SERVICE_CHANGE_CONFIG_ACCESS = 0x0002;
constexpr std::uint32_t SERVICE_QUERY_STATUS_ACCESS = 0x0004;
constexpr std::uint32_t SERVICE_START_ACCESS = 0x0010;
constexpr std::uint32_t SERVICE_STOP_ACCESS = 0x0020;
constexpr std::uint32_t SERVICE_ALL_ACCESS_RIGHTS = 0xF01FF;

// The one control that services of this host take.
constexpr std::uint32_t SERVICE_CONTROL_STOP_CODE = 1;

constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS_TYPE = 0x10;
constexpr std::uint32_t SERVICE_ACCEPT_STOP_FLAG = 0x1;
constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN_FLAG = 0x4;
// A start type that leaves the current one.
constexpr std::uint32_t SERVICE_NO_CHANGE_VALUE = 0xFFFFFFFF;

// The security identifier of everyone.
constexpr const char* everyoneSid = "S-1-1-0";

// How long a stop stays pending, as the status tells it, before a waiter may give up.
constexpr std::uint32_t stopWaitHintMs = 10000;

// The status as QueryServiceStatusEx gives it (SERVICE_STATUS_PROCESS, 36 bytes).
struct ServiceStatusProcess {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
    std::uint32_t processId = 0;
    std::uint32_t serviceFlags = 0;
};

struct ServiceConfig {
    std::string displayName;
    std::string description;
    std::string commandLine;
    std::uint32_t startType = 0;
};

// A handle of the manager or of one service; null on failure. Each is closed with
// closeServiceHandle.
struct ServiceHandleData;
using ServiceHandle = ServiceHandleData*;

ServiceHandle openServiceManager(std::uint32_t access);
ServiceHandle openService(ServiceHandle manager, const std::string& name, std::uint32_t access);
// Records a new, stopped service; an empty display name becomes the name. 1073 when it exists.
ServiceHandle createService(ServiceHandle manager, const std::string& name,
                            const std::string& displayName, std::uint32_t access,
                            std::uint32_t startType, const std::string& commandLine);
// Removes the service's record; a process that runs it runs on.
bool deleteService(ServiceHandle service);
bool closeServiceHandle(ServiceHandle handle);

// Owns a handle and closes it when it goes.
class ScopedServiceHandle {
public:
    explicit ScopedServiceHandle(ServiceHandle handle) : handle_(handle) {}
    ~ScopedServiceHandle() {
        if (handle_ != nullptr)
            closeServiceHandle(handle_);
    }
    ScopedServiceHandle(const ScopedServiceHandle&) = delete;
    ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    ServiceHandle get() const { return handle_; }

private:
    ServiceHandle handle_;
};

bool queryServiceStatus(ServiceHandle service, ServiceStatusProcess& status);
// 1056 when the service is not stopped, 1058 when it is disabled, the launch's code when its
// program cannot be started.
bool startService(ServiceHandle service);
// Only SERVICE_CONTROL_STOP_CODE (1052 for others): 1062 when the service is stopped, 1061 when
// its start or a stop is pending. `status` receives the status after the control.
bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatusProcess& status);

bool queryServiceConfig(ServiceHandle service, ServiceConfig& config);
// SERVICE_NO_CHANGE_VALUE keeps the start type.
bool changeServiceStartType(ServiceHandle service, std::uint32_t startType);
bool changeServiceDescription(ServiceHandle service, const std::string& description);

// The service's access list (its DACL) as its allowed entries, in their order. On Windows a set
// keeps the list's denials, which the entries do not show, and needs READ_CONTROL to read them.
bool queryServiceAccess(ServiceHandle service, std::vector<ServiceAccessEntry>& access);
bool setServiceAccess(ServiceHandle service, const std::vector<ServiceAccessEntry>& access);

} // namespace platform
