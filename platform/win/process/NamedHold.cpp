#include "platform/process/NamedHold.h"

#include <windows.h>

namespace platform {

namespace {

std::string mutexName(const std::string& name) {
    return "Global\\morvik-hold-" + name;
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
