#include "platform/WinError.h"

#include <windows.h>

#include <cerrno>

namespace platform {

std::uint32_t winErrorFromErrno(int err) {
    // Socket errors from POCO already carry their Windows Sockets code.
    if (err >= static_cast<int>(WSAEINTR_CODE))
        return static_cast<std::uint32_t>(err);
    switch (err) {
    case 0:
        return ERROR_SUCCESS_CODE;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND_CODE;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND_CODE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES_CODE;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED_CODE;
    case EBADF:
        return ERROR_INVALID_HANDLE_CODE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY_CODE;
    case ENOEXEC:
        return ERROR_BAD_FORMAT_CODE;
    case EBUSY:
        return ERROR_BUSY_CODE;
    case EEXIST:
        return ERROR_ALREADY_EXISTS_CODE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER_CODE;
    case EPIPE:
        return ERROR_BROKEN_PIPE_CODE;
    case ENOSPC:
        return ERROR_DISK_FULL_CODE;
    case ENOSYS:
        return ERROR_CALL_NOT_IMPLEMENTED_CODE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE_CODE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME_CODE;
    case EISDIR:
        return ERROR_DIRECTORY_CODE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY_CODE;
    case EIO:
        return ERROR_READ_FAULT_CODE;
    case EINTR:
        return WSAEINTR_CODE;
    case EAGAIN:
        return WSAEWOULDBLOCK_CODE;
    default:
        return ERROR_INVALID_FUNCTION_CODE;
    }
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
    if (length == 0 || buffer == nullptr)
        return false;
    text.assign(buffer, length);
    ::LocalFree(buffer);
    return true;
}

} // namespace platform
