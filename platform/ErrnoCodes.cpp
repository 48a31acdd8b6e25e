/*
 * Maps a C library error number to the Windows code of the same meaning through a single switch.
 * Several numbers share a code, so the mapping cannot be reversed. Socket-related numbers map to
 * the WSA family of codes, and any number not listed falls back to ERROR_INVALID_FUNCTION_CODE.
 */
#include "platform/ErrnoCodes.h"

#include "platform/WinError.h"

#include <cerrno>

namespace platform {

std::uint32_t winErrorFromCrtErrno(int err) {
    switch (err) {
    // Because zero maps to success, a caller can convert errno without first checking whether an
    // error occurred.
    case 0:
        return ERROR_SUCCESS_CODE;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND_CODE;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND_CODE;
    // This is a many-to-one case: EPERM and EROFS likewise both become ERROR_ACCESS_DENIED_CODE
    // below.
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
    case ETXTBSY:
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
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED_CODE;
    // From here on, network and socket numbers map to WSA codes rather than ERROR_ codes.
    case ETIMEDOUT:
        return WSAETIMEDOUT_CODE;
    case ECONNREFUSED:
        return WSAECONNREFUSED_CODE;
    case ECONNRESET:
        return WSAECONNRESET_CODE;
    case ECONNABORTED:
        return WSAECONNABORTED_CODE;
    case EADDRINUSE:
        return WSAEADDRINUSE_CODE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL_CODE;
    case ENETDOWN:
        return WSAENETDOWN_CODE;
    case ENETUNREACH:
        return WSAENETUNREACH_CODE;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH_CODE;
    case ENOTCONN:
        return WSAENOTCONN_CODE;
#ifdef ESHUTDOWN
    case ESHUTDOWN:
        return WSAESHUTDOWN_CODE;
#endif
    case ENOTSOCK:
        return WSAENOTSOCK_CODE;
    case EMSGSIZE:
        return WSAEMSGSIZE_CODE;
    case ENOBUFS:
        return WSAENOBUFS_CODE;
    case EINTR:
        return WSAEINTR_CODE;
    case EINPROGRESS:
        return WSAEINPROGRESS_CODE;
    // EWOULDBLOCK has no case of its own. Where it equals EAGAIN, as on Linux, it lands here, and
    // a separate label would be a duplicate case.
    case EAGAIN:
        return WSAEWOULDBLOCK_CODE;
    // Any number not listed above, including a negative one, takes this code.
    default:
        return ERROR_INVALID_FUNCTION_CODE;
    }
}

} // namespace platform
