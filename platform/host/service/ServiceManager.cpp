/*
 * Implements the service manager calls on top of the service database. A handle is a heap
 * ServiceHandleData holding whether it is a manager handle, the service name and the rights
 * granted at open. Every call checks the handle's rights, takes a fresh database lock and reads
 * the record again. A caller who is not elevated gets read rights plus whatever the record grants
 * to everyone; an elevated caller gets all rights. State changes come from startService,
 * controlService and reportServiceStatus, and followProcess marks a service stopped once its
 * recorded process no longer runs.
 */
#include "platform/service/ServiceManager.h"

#include "platform/WinError.h"
#include "platform/host/service/ServiceDatabase.h"
#include "platform/host/service/ServiceProcess.h"
#include "platform/host/service/ServiceStatusReport.h"
#include "platform/process/Elevation.h"
#include "platform/process/ProcessTable.h"

#include <unistd.h>

namespace platform {

// `access` holds the rights fixed when the handle was opened; later changes to the record's access
// list do not alter it.
struct ServiceHandleData {
    bool manager = false;
    std::string name;
    std::uint32_t access = 0;
};

namespace {

// What every caller may do: connect to the manager and enumerate its services; read a service's
// configuration, status and access list.
constexpr std::uint32_t managerReadRights =
    READ_CONTROL_ACCESS | SC_MANAGER_CONNECT_ACCESS | SC_MANAGER_ENUMERATE_SERVICE_ACCESS;
constexpr std::uint32_t serviceReadRights =
    READ_CONTROL_ACCESS | SERVICE_QUERY_CONFIG_ACCESS | SERVICE_QUERY_STATUS_ACCESS;

// Read on every call: a caller's elevation is the host's to tell (and tests lower it).
bool callerElevated() {
    bool elevated = false;
    return queryElevation(elevated) && elevated;
}

// Generic read and generic all as the specific rights they stand for; the other generic rights
// are not granted to a caller who is not elevated.
std::uint32_t mapGeneric(std::uint32_t access, bool manager) {
    // Other bits pass through unchanged: GENERIC_READ with DELETE on a service becomes
    // serviceReadRights with DELETE.
    std::uint32_t mapped = access & ~(GENERIC_READ_ACCESS | GENERIC_ALL_ACCESS);
    if (access & GENERIC_READ_ACCESS)
        mapped |= manager ? managerReadRights : serviceReadRights;
    if (access & GENERIC_ALL_ACCESS)
        mapped |= manager ? SC_MANAGER_ALL_ACCESS_RIGHTS : SERVICE_ALL_ACCESS_RIGHTS;
    return mapped;
}

std::uint32_t grantedRights(const ServiceRecord& record) {
    // Every bit is set, so any request passes for an elevated caller.
    if (callerElevated())
        return ~std::uint32_t(0);
    std::uint32_t rights = serviceReadRights;
    // Only entries for everyoneSid add rights; entries for other SIDs are ignored.
    for (const auto& entry : record.access)
        if (entry.sid == everyoneSid)
            rights |= entry.rights;
    return rights;
}

bool fail(std::uint32_t code) {
    setLastWinError(code);
    return false;
}

// The service handle's record, read under `lock`, when the handle carries `needed`.
bool serviceRecord(ServiceHandle service, std::uint32_t needed, const ServiceDatabaseLock& lock,
                   ServiceRecord& record) {
    // A null handle or a manager handle cannot stand for a service.
    if (service == nullptr || service->manager)
        return fail(ERROR_INVALID_HANDLE_CODE);
    // Every needed bit must be on the handle; having one of them is not enough.
    if ((service->access & needed) != needed)
        return fail(ERROR_ACCESS_DENIED_CODE);
    // A lock that could not be had passes on its own error code.
    if (!lock.held())
        return fail(lock.error());
    return readServiceRecord(lock, service->name, record);
}

// Brings the recorded state up to date with the process; true when it changed.
bool followProcess(ServiceRecord& record) {
    if (record.state == SERVICE_STOPPED_STATE)
        return false;
    // The start time is checked along with the pid, so a later process that reuses the pid does
    // not keep the service running; a pid of 0 counts as gone.
    if (record.processId != 0 && serviceProcessRuns(record.processId, record.processStart))
        return false;
    // Gone after a stop request it ended as asked; gone otherwise it ended on its own.
    record.exitCode = record.state == SERVICE_STOP_PENDING_STATE ? ERROR_SUCCESS_CODE
                                                                 : ERROR_PROCESS_ABORTED_CODE;
    // The process fields are cleared so that a stopped record refers to no process.
    record.state = SERVICE_STOPPED_STATE;
    record.processId = 0;
    record.processStart = 0;
    record.checkPoint = 0;
    record.waitHint = 0;
    return true;
}

// The record, its state brought up to date (and written back when it changed).
bool currentRecord(ServiceHandle service, std::uint32_t needed, const ServiceDatabaseLock& lock,
                   ServiceRecord& record) {
    if (!serviceRecord(service, needed, lock, record))
        return false;
    // The record is written back only when its state changed; a failed write fails the call.
    if (followProcess(record) && !writeServiceRecord(lock, record))
        return false;
    return true;
}

void fillStatus(const ServiceRecord& record, ServiceStatusProcess& status) {
    status = ServiceStatusProcess();
    status.serviceType = SERVICE_WIN32_OWN_PROCESS_TYPE;
    status.currentState = record.state;
    // Stop and shutdown are offered only while the service is running.
    if (record.state == SERVICE_RUNNING_STATE)
        status.controlsAccepted = SERVICE_ACCEPT_STOP_FLAG | SERVICE_ACCEPT_SHUTDOWN_FLAG;
    status.win32ExitCode = record.exitCode;
    status.checkPoint = record.checkPoint;
    status.waitHint = record.waitHint;
    // A stopped service shows process id 0.
    status.processId = record.state == SERVICE_STOPPED_STATE ? 0 : record.processId;
}

bool validStartType(std::uint32_t startType) {
    return startType == SERVICE_AUTO_START_TYPE || startType == SERVICE_DEMAND_START_TYPE ||
           startType == SERVICE_DISABLED_TYPE;
}

} // namespace

ServiceHandle openServiceManager(std::uint32_t access) {
    const std::uint32_t wanted = mapGeneric(access, true);
    // A caller who is not elevated and asks for anything beyond the manager read rights is
    // refused.
    if (!callerElevated() && (wanted & ~managerReadRights) != 0) {
        setLastWinError(ERROR_ACCESS_DENIED_CODE);
        return nullptr;
    }
    // The caller owns the handle and frees it with closeServiceHandle.
    auto* handle = new ServiceHandleData;
    handle->manager = true;
    handle->access = callerElevated() ? wanted : wanted & managerReadRights;
    return handle;
}

ServiceHandle openService(ServiceHandle manager, const std::string& name, std::uint32_t access) {
    if (manager == nullptr || !manager->manager) {
        setLastWinError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    if (!isValidServiceName(name)) {
        setLastWinError(ERROR_INVALID_NAME_CODE);
        return nullptr;
    }
    // The lock is taken without create, so a missing folder reads as a service that does not
    // exist.
    ServiceDatabaseLock lock;
    if (!lock.held()) {
        setLastWinError(lock.error());
        return nullptr;
    }
    ServiceRecord record;
    if (!readServiceRecord(lock, name, record))
        return nullptr;
    const std::uint32_t wanted = mapGeneric(access, false);
    // Any requested bit outside the granted set refuses the open. A generic right other than read
    // or all passes through unmapped, so only an everyone entry that carries that bit grants it.
    if ((wanted & ~grantedRights(record)) != 0) {
        setLastWinError(ERROR_ACCESS_DENIED_CODE);
        return nullptr;
    }
    auto* handle = new ServiceHandleData;
    // The stored name is used, so the handle keeps the record's spelling whatever case the caller
    // used.
    handle->name = record.name;
    handle->access = wanted;
    return handle;
}

ServiceHandle createService(ServiceHandle manager, const std::string& name,
                            const std::string& displayName, std::uint32_t access,
                            std::uint32_t startType, const std::string& commandLine) {
    if (manager == nullptr || !manager->manager) {
        setLastWinError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    // Creating needs the create right on the manager handle.
    if ((manager->access & SC_MANAGER_CREATE_SERVICE_ACCESS) == 0) {
        setLastWinError(ERROR_ACCESS_DENIED_CODE);
        return nullptr;
    }
    if (!isValidServiceName(name)) {
        setLastWinError(ERROR_INVALID_NAME_CODE);
        return nullptr;
    }
    if (!validStartType(startType) || commandLine.empty()) {
        setLastWinError(ERROR_INVALID_PARAMETER_CODE);
        return nullptr;
    }
    // create is true, so the database folder is made here if it is missing.
    ServiceDatabaseLock lock(true);
    if (!lock.held()) {
        setLastWinError(lock.error());
        return nullptr;
    }
    ServiceRecord record;
    if (readServiceRecord(lock, name, record)) {
        setLastWinError(ERROR_SERVICE_EXISTS_CODE);
        return nullptr;
    }
    // Any read failure other than "does not exist" passes its error on.
    if (lastWinError() != ERROR_SERVICE_DOES_NOT_EXIST_CODE)
        return nullptr;
    // Fields not set below keep ServiceRecord's defaults.
    record = ServiceRecord();
    record.name = name;
    // An empty display name falls back to the service name.
    record.displayName = displayName.empty() ? name : displayName;
    record.commandLine = commandLine;
    record.startType = startType;
    if (!writeServiceRecord(lock, record))
        return nullptr;
    auto* handle = new ServiceHandleData;
    handle->name = name;
    // The handle receives the mapped rights that were asked for.
    handle->access = mapGeneric(access, false);
    return handle;
}

bool deleteService(ServiceHandle service) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    // Only the record is removed; a process the service runs is left as it is.
    if (!serviceRecord(service, DELETE_ACCESS, lock, record))
        return false;
    return removeServiceRecord(lock, record.name);
}

bool closeServiceHandle(ServiceHandle handle) {
    if (handle == nullptr)
        return fail(ERROR_INVALID_HANDLE_CODE);
    // Frees the handle; it must not be used again.
    delete handle;
    return true;
}

bool queryServiceStatus(ServiceHandle service, ServiceStatusProcess& status) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    // currentRecord brings the state up to date first, so a process that ended on its own shows as
    // stopped with the process-aborted exit code.
    if (!currentRecord(service, SERVICE_QUERY_STATUS_ACCESS, lock, record))
        return false;
    fillStatus(record, status);
    return true;
}

bool startService(ServiceHandle service) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!currentRecord(service, SERVICE_START_ACCESS, lock, record))
        return false;
    // Any state but stopped, stop pending included, gives "already running".
    if (record.state != SERVICE_STOPPED_STATE)
        return fail(ERROR_SERVICE_ALREADY_RUNNING_CODE);
    if (record.startType == SERVICE_DISABLED_TYPE)
        return fail(ERROR_SERVICE_DISABLED_CODE);
    std::uint32_t pid = 0;
    // A failed launch leaves the record unchanged and its error as the last error.
    if (!launchServiceProcess(record.commandLine, pid))
        return false;
    record.state = SERVICE_RUNNING_STATE;
    record.processId = pid;
    record.exitCode = ERROR_SUCCESS_CODE;
    record.checkPoint = 0;
    record.waitHint = 0;
    // A program that ended at once leaves a service that has stopped.
    if (!processStartTime(pid, record.processStart))
        followProcess(record);
    return writeServiceRecord(lock, record);
}

bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatusProcess& status) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    // Only stop is supported; any other control checks the handle type but not the rights, and
    // fails as an invalid control.
    if (control != SERVICE_CONTROL_STOP_CODE) {
        if (service == nullptr || service->manager)
            return fail(ERROR_INVALID_HANDLE_CODE);
        return fail(ERROR_INVALID_SERVICE_CONTROL_CODE);
    }
    if (!currentRecord(service, SERVICE_STOP_ACCESS, lock, record))
        return false;
    // The status is filled before the state checks, so a refused stop still reports the current
    // state.
    fillStatus(record, status);
    if (record.state == SERVICE_STOPPED_STATE)
        return fail(ERROR_SERVICE_NOT_ACTIVE_CODE);
    // A start-pending service, for example, cannot take a stop request.
    if (record.state != SERVICE_RUNNING_STATE && record.state != SERVICE_PAUSED_STATE)
        return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE);
    // When the end request fails, the process is checked again: the record is written if it has
    // ended, the status is refilled, and the request's own error is returned.
    if (!requestServiceProcessEnd(record.processId, record.processStart)) {
        const std::uint32_t code = lastWinError();
        if (followProcess(record))
            writeServiceRecord(lock, record);
        fillStatus(record, status);
        return fail(code);
    }
    // The stop waits in stop pending; a later followProcess turns it into stopped with the success
    // code once the process is gone.
    record.state = SERVICE_STOP_PENDING_STATE;
    record.checkPoint = 0;
    record.waitHint = stopWaitHintMs;
    if (!writeServiceRecord(lock, record))
        return false;
    fillStatus(record, status);
    return true;
}

// Called from the service's own process, so it takes a name rather than a handle and checks the
// caller's pid instead of rights.
bool reportServiceStatus(const std::string& name, std::uint32_t state, std::uint32_t checkPoint,
                         std::uint32_t waitHint) {
    // Only start pending and running can be reported.
    if (state != SERVICE_START_PENDING_STATE && state != SERVICE_RUNNING_STATE)
        return fail(ERROR_INVALID_PARAMETER_CODE);
    ServiceDatabaseLock lock;
    if (!lock.held())
        return fail(lock.error());
    ServiceRecord record;
    if (!readServiceRecord(lock, name, record))
        return false;
    // The process of this start, not an earlier one that had the same id.
    const auto own = static_cast<std::uint32_t>(::getpid());
    // The caller must be the recorded process and must still run with the recorded start time.
    if (record.processId != own || !serviceProcessRuns(own, record.processStart))
        return fail(ERROR_ACCESS_DENIED_CODE);
    // A service in stop pending, for example, cannot be reported back to running.
    if (record.state != SERVICE_START_PENDING_STATE && record.state != SERVICE_RUNNING_STATE)
        return fail(ERROR_SERVICE_NOT_ACTIVE_CODE);
    const bool starting = state == SERVICE_START_PENDING_STATE;
    record.state = state;
    // The checkpoint and wait hint are kept only while starting; running clears them.
    record.checkPoint = starting ? checkPoint : 0;
    record.waitHint = starting ? waitHint : 0;
    return writeServiceRecord(lock, record);
}

bool queryServiceConfig(ServiceHandle service, ServiceConfig& config) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!serviceRecord(service, SERVICE_QUERY_CONFIG_ACCESS, lock, record))
        return false;
    config.displayName = record.displayName;
    config.description = record.description;
    config.commandLine = record.commandLine;
    config.startType = record.startType;
    return true;
}

bool changeServiceStartType(ServiceHandle service, std::uint32_t startType) {
    // SERVICE_NO_CHANGE_VALUE is accepted, but the handle and rights are still checked before the
    // call succeeds without a write.
    if (startType != SERVICE_NO_CHANGE_VALUE && !validStartType(startType))
        return fail(ERROR_INVALID_PARAMETER_CODE);
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!serviceRecord(service, SERVICE_CHANGE_CONFIG_ACCESS, lock, record))
        return false;
    if (startType == SERVICE_NO_CHANGE_VALUE)
        return true;
    record.startType = startType;
    return writeServiceRecord(lock, record);
}

bool changeServiceDescription(ServiceHandle service, const std::string& description) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!serviceRecord(service, SERVICE_CHANGE_CONFIG_ACCESS, lock, record))
        return false;
    record.description = description;
    return writeServiceRecord(lock, record);
}

bool queryServiceAccess(ServiceHandle service, std::vector<ServiceAccessEntry>& access) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!serviceRecord(service, READ_CONTROL_ACCESS, lock, record))
        return false;
    access = record.access;
    return true;
}

bool setServiceAccess(ServiceHandle service, const std::vector<ServiceAccessEntry>& access) {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    if (!serviceRecord(service, WRITE_DAC_ACCESS, lock, record))
        return false;
    // The whole list is replaced; it affects rights granted by later opens, not handles already
    // open.
    record.access = access;
    return writeServiceRecord(lock, record);
}

} // namespace platform
