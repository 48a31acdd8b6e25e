#include "platform/process/NamedHold.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

std::string mutexName(const std::string& name) {
    return "Global\\morvik-hold-" + name;
}

// A guarded lock: owned by the administrators, open to them and the system only. Making it needs
// an elevated process (the owner), and no other process can open it, so none can keep it alive.
constexpr const char guardedSecurity[] = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

bool isAdministratorsOrSystem(PSID sid) {
    return sid != nullptr && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                              ::IsWellKnownSid(sid, WinLocalSystemSid));
}

// Whether `mutex` was made as a guarded lock is: its owner the administrators or the system, and
// none but them allowed in. A name that a process without rights made has that process's user
// for owner (or, under Wine, no owner and no access list at all).
bool isGuardedLock(HANDLE mutex) {
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &access, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool guarded = isAdministratorsOrSystem(owner) && access != nullptr;
    for (DWORD index = 0; guarded && index < access->AceCount; ++index) {
        void* entry = nullptr;
        guarded = ::GetAce(access, index, &entry) != 0;
        if (!guarded)
            break;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        guarded = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                  isAdministratorsOrSystem(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
    }
    ::LocalFree(descriptor);
    return guarded;
}

} // namespace

NamedHold::~NamedHold() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NamedHold::take(const std::string& name) {
    if (handle_ != -1)
        return true;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName(name).c_str());
    if (mutex == nullptr)
        return false;
    // The name existed: another process holds it (or looks it up at this moment).
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

NamedHold::Guarded NamedHold::takeGuarded(const std::string& name) {
    if (handle_ != -1)
        return Guarded::Taken;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(guardedSecurity, SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return Guarded::Unguarded;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = ::CreateMutexA(&attributes, FALSE, mutexName(name).c_str());
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    // Refused: this process is not elevated (it cannot give the administrators the mutex), or
    // the name exists and is closed to it, which a guarded lock is not to an elevated process.
    if (mutex == nullptr)
        return Guarded::Unguarded;
    if (error != ERROR_ALREADY_EXISTS) {
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
        return Guarded::Taken;
    }
    const bool held = isGuardedLock(mutex);
    ::CloseHandle(mutex);
    return held ? Guarded::Held : Guarded::Unguarded;
}

bool isNameHeld(const std::string& name) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName(name).c_str());
    if (mutex != nullptr) {
        CloseHandle(mutex);
        return true;
    }
    // Made by another user, who did not open it to this one.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace platform
