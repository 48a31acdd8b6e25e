/*
 * Converts C library error numbers to Windows codes, reads and sets the thread's last error, and
 * turns a system code into its message text.
 */
#include "platform/WinError.h"

#include "platform/ErrnoCodes.h"

#include <windows.h>

namespace platform {

std::uint32_t winErrorFromErrno(int err) {
    // Socket errors from POCO already carry their Windows Sockets code.
    if (err >= static_cast<int>(WSAEINTR_CODE))
        return static_cast<std::uint32_t>(err);
    return winErrorFromCrtErrno(err);
}

std::uint32_t lastWinError() {
    return ::GetLastError();
}

void setLastWinError(std::uint32_t code) {
    ::SetLastError(code);
}

bool winErrorMessage(std::uint32_t code, std::string& text) {
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer),
        0, nullptr);
    // A zero length means the system gave no message for the code, or the buffer could not be
    // allocated; the text is then left unchanged.
    if (length == 0 || buffer == nullptr)
        return false;
    text.assign(buffer, length);
    ::LocalFree(buffer);
    return true;
}

} // namespace platform
