// The service manager calls over the Windows service control manager. Each call that fails
// leaves the Windows call's code as the thread's last error.
#include "platform/service/ServiceManager.h"

#include "platform/win/service/ServiceAccessList.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

// The handle given out is the manager's own SC_HANDLE: never dereferenced on this side.
ServiceHandle wrap(SC_HANDLE handle) {
    return reinterpret_cast<ServiceHandle>(handle);
}

SC_HANDLE unwrap(ServiceHandle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}

// Sets the thread's last error so that a failure not coming from a Windows call reads like one;
// always false, for use in a return.
bool fail(std::uint32_t code) {
    ::SetLastError(code);
    return false;
}

// A variable-sized answer of a query that tells the size it needs when its buffer is too small
// (the configuration queries, the security descriptor). `query` takes the buffer and its size
// and stores the size needed; its failure with another code than 122 ends the attempt.
template <typename Query> bool queryInto(std::vector<BYTE>& buffer, Query query) {
    DWORD needed = 0;
    // Three tries allow for the needed size growing between calls; a third miss gives up with the
    // too-small-buffer code as the last error.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // An empty buffer goes in as null with size zero, so the first call only learns the size.
        if (query(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()),
                  &needed))
            return true;
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        // A configuration needing 300 bytes fails the first try with 122 and needed 300, then
        // succeeds with a 300-byte buffer.
        buffer.assign(needed, 0);
    }
    return false;
}

std::string text(const char* value) {
    // A null pointer gives an empty string.
    return value != nullptr ? value : "";
}

void copyStatus(const SERVICE_STATUS& from, ServiceStatusProcess& to) {
    // Resetting first leaves processId and serviceFlags at their defaults, since SERVICE_STATUS
    // does not carry them.
    to = ServiceStatusProcess{};
    to.serviceType = from.dwServiceType;
    to.currentState = from.dwCurrentState;
    to.controlsAccepted = from.dwControlsAccepted;
    to.win32ExitCode = from.dwWin32ExitCode;
    to.serviceSpecificExitCode = from.dwServiceSpecificExitCode;
    to.checkPoint = from.dwCheckPoint;
    to.waitHint = from.dwWaitHint;
}

// The service's security descriptor with its access list (DACL).
bool queryDacl(ServiceHandle service, std::vector<BYTE>& descriptor, PACL& dacl) {
    // dacl ends up pointing into descriptor's bytes, so the caller must keep descriptor alive
    // while it uses dacl.
    if (!queryInto(descriptor, [service](BYTE* buffer, DWORD size, DWORD* needed) {
            return ::QueryServiceObjectSecurity(unwrap(service), DACL_SECURITY_INFORMATION, buffer,
                                                size, needed) != 0;
        }))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted))
        return false;
    // A descriptor without a DACL is reported as null, which accessEntriesOf reads as open to
    // everyone.
    if (!present)
        dacl = nullptr;
    return true;
}

} // namespace

ServiceHandle openServiceManager(std::uint32_t access) {
    // The null machine name selects the local machine's active services database.
    return wrap(::OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, access));
}

ServiceHandle openService(ServiceHandle manager, const std::string& name, std::uint32_t access) {
    return wrap(::OpenServiceA(unwrap(manager), name.c_str(), access));
}

ServiceHandle createService(ServiceHandle manager, const std::string& name,
                            const std::string& displayName, std::uint32_t access,
                            std::uint32_t startType, const std::string& commandLine) {
    // An empty display name falls back to the service name.
    const std::string& shown = displayName.empty() ? name : displayName;
    // Runs in its own process with normal error control; the null arguments give no load-order
    // group, tag, dependencies, account or password, so the service runs as LocalSystem.
    return wrap(::CreateServiceA(unwrap(manager), name.c_str(), shown.c_str(), access,
                                 SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                 commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

bool deleteService(ServiceHandle service) {
    return ::DeleteService(unwrap(service)) != 0;
}

bool closeServiceHandle(ServiceHandle handle) {
    return ::CloseServiceHandle(unwrap(handle)) != 0;
}

bool queryServiceStatus(ServiceHandle service, ServiceStatusProcess& status) {
    SERVICE_STATUS_PROCESS process{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(unwrap(service), SC_STATUS_PROCESS_INFO,
                                reinterpret_cast<BYTE*>(&process), sizeof(process), &needed))
        return false;
    status.serviceType = process.dwServiceType;
    status.currentState = process.dwCurrentState;
    status.controlsAccepted = process.dwControlsAccepted;
    status.win32ExitCode = process.dwWin32ExitCode;
    status.serviceSpecificExitCode = process.dwServiceSpecificExitCode;
    status.checkPoint = process.dwCheckPoint;
    status.waitHint = process.dwWaitHint;
    status.processId = process.dwProcessId;
    status.serviceFlags = process.dwServiceFlags;
    return true;
}

bool startService(ServiceHandle service) {
    return ::StartServiceA(unwrap(service), 0, nullptr) != 0;
}

bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatusProcess& status) {
    // Only stop is supported; any other control fails with the invalid-control code without
    // reaching the manager.
    if (control != SERVICE_CONTROL_STOP_CODE)
        return fail(ERROR_INVALID_SERVICE_CONTROL);
    SERVICE_STATUS after{};
    const bool sent = ::ControlService(unwrap(service), SERVICE_CONTROL_STOP, &after) != 0;
    // Read right away, before copyStatus or any other call can overwrite the code.
    const DWORD code = ::GetLastError();
    // The manager fills the status for a sent control and for a refused one.
    copyStatus(after, status);
    if (!sent)
        return fail(code);
    // The full status adds the process; without query access the control's status stands.
    ServiceStatusProcess full;
    // If this query fails, the status from the control itself is kept and the result is still
    // success.
    if (queryServiceStatus(service, full))
        status = full;
    return true;
}

bool queryServiceConfig(ServiceHandle service, ServiceConfig& config) {
    std::vector<BYTE> settings;
    if (!queryInto(settings, [service](BYTE* buffer, DWORD size, DWORD* needed) {
            return ::QueryServiceConfigA(unwrap(service),
                                         reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer), size,
                                         needed) != 0;
        }))
        return false;
    std::vector<BYTE> description;
    if (!queryInto(description, [service](BYTE* buffer, DWORD size, DWORD* needed) {
            return ::QueryServiceConfig2A(unwrap(service), SERVICE_CONFIG_DESCRIPTION, buffer, size,
                                          needed) != 0;
        }))
        return false;
    // The strings the configuration points at lie inside settings, so they are copied out before
    // settings goes out of scope.
    const auto* found = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(settings.data());
    config.displayName = text(found->lpDisplayName);
    config.commandLine = text(found->lpBinaryPathName);
    config.startType = found->dwStartType;
    // The description buffer stays empty only when the query succeeded without one, which gives an
    // empty description.
    config.description =
        description.empty()
            ? std::string()
            : text(
                  reinterpret_cast<const SERVICE_DESCRIPTIONA*>(description.data())->lpDescription);
    return true;
}

bool changeServiceStartType(ServiceHandle service, std::uint32_t startType) {
    // SERVICE_NO_CHANGE and the null pointers keep the type, error control, path, group, tag,
    // dependencies, account, password and display name as they are.
    return ::ChangeServiceConfigA(unwrap(service), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr) != 0;
}

bool changeServiceDescription(ServiceHandle service, const std::string& description) {
    // Copied because lpDescription needs a writable char pointer and the argument is const.
    std::string copy = description;
    SERVICE_DESCRIPTIONA value{};
    value.lpDescription = copy.data();
    return ::ChangeServiceConfig2A(unwrap(service), SERVICE_CONFIG_DESCRIPTION, &value) != 0;
}

bool queryServiceAccess(ServiceHandle service, std::vector<ServiceAccessEntry>& access) {
    std::vector<BYTE> descriptor;
    PACL dacl = nullptr;
    // descriptor stays alive through accessEntriesOf, which reads through dacl into its bytes.
    return queryDacl(service, descriptor, dacl) && accessEntriesOf(dacl, access);
}

bool setServiceAccess(ServiceHandle service, const std::vector<ServiceAccessEntry>& access) {
    // The current list gives the denials, which stay; reading it needs READ_CONTROL.
    std::vector<BYTE> descriptor;
    PACL current = nullptr;
    std::vector<BYTE> list;
    if (!queryDacl(service, descriptor, current) || !daclOf(current, access, list))
        return false;
    // An absolute descriptor that points at list, so list must outlive the call; only its DACL
    // part is written to the service.
    SECURITY_DESCRIPTOR updated;
    if (!::InitializeSecurityDescriptor(&updated, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&updated, TRUE, reinterpret_cast<PACL>(list.data()), FALSE))
        return false;
    // Writing the DACL needs the handle to have been opened with WRITE_DAC.
    return ::SetServiceObjectSecurity(unwrap(service), DACL_SECURITY_INFORMATION, &updated) != 0;
}

} // namespace platform
