/*
 * Reads whether the process token is elevated; on failure it answers false, keeps the failing
 * call's last error and leaves elevated unchanged.
 */
#include "platform/process/Elevation.h"

#include <windows.h>

namespace platform {

bool queryElevation(bool& elevated) {
    HANDLE token = nullptr;
    // When the token cannot be opened, the last error is already the one OpenProcessToken set.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    // Closing the token must not hide why the query failed.
    const DWORD error = ::GetLastError();
    ::CloseHandle(token);
    if (!read) {
        ::SetLastError(error);
        return false;
    }
    elevated = elevation.TokenIsElevated != 0;
    return true;
}

} // namespace platform
