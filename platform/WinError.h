// Windows error codes as the program sees them, and their texts.
// The host layer translates the system's own error numbers into these codes at its boundary.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Windows error codes with their documented values.
constexpr std::uint32_t ERROR_SUCCESS_CODE = 0;
constexpr std::uint32_t ERROR_INVALID_FUNCTION_CODE = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND_CODE = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES_CODE = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED_CODE = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE_CODE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY_CODE = 8;
constexpr std::uint32_t ERROR_BAD_FORMAT_CODE = 11;
constexpr std::uint32_t ERROR_INVALID_ACCESS_CODE = 12;
constexpr std::uint32_t ERROR_INVALID_DATA_CODE = 13;
constexpr std::uint32_t ERROR_OUTOFMEMORY_CODE = 14;
constexpr std::uint32_t ERROR_NOT_READY_CODE = 21;
constexpr std::uint32_t ERROR_WRITE_FAULT_CODE = 29;
constexpr std::uint32_t ERROR_READ_FAULT_CODE = 30;
constexpr std::uint32_t ERROR_SHARING_VIOLATION_CODE = 32;
constexpr std::uint32_t ERROR_HANDLE_EOF_CODE = 38;
constexpr std::uint32_t ERROR_NOT_SUPPORTED_CODE = 50;
constexpr std::uint32_t ERROR_FILE_EXISTS_CODE = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER_CODE = 87;
constexpr std::uint32_t ERROR_BROKEN_PIPE_CODE = 109;
constexpr std::uint32_t ERROR_DISK_FULL_CODE = 112;
constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED_CODE = 120;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER_CODE = 122;
constexpr std::uint32_t ERROR_INVALID_NAME_CODE = 123;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND_CODE = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND_CODE = 127;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY_CODE = 145;
constexpr std::uint32_t ERROR_BUSY_CODE = 170;
constexpr std::uint32_t ERROR_ALREADY_EXISTS_CODE = 183;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE_CODE = 206;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS_CODE = 259;
constexpr std::uint32_t ERROR_DIRECTORY_CODE = 267;
constexpr std::uint32_t ERROR_NOT_OWNER_CODE = 288;
constexpr std::uint32_t ERROR_PARTIAL_COPY_CODE = 299;
constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME_CODE = 1921;
constexpr std::uint32_t ERROR_TIMEOUT_CODE = 1460;
constexpr std::uint32_t ERROR_INVALID_SERVICE_CONTROL_CODE = 1052;
constexpr std::uint32_t ERROR_SERVICE_REQUEST_TIMEOUT_CODE = 1053;
constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING_CODE = 1056;
constexpr std::uint32_t ERROR_SERVICE_DISABLED_CODE = 1058;
constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST_CODE = 1060;
constexpr std::uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE = 1061;
constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE_CODE = 1062;
constexpr std::uint32_t ERROR_PROCESS_ABORTED_CODE = 1067;
constexpr std::uint32_t ERROR_SERVICE_EXISTS_CODE = 1073;
constexpr std::uint32_t STILL_ACTIVE_CODE = 259;
constexpr std::uint32_t WSAEINTR_CODE = 10004;
constexpr std::uint32_t WSAEBADF_CODE = 10009;
constexpr std::uint32_t WSAEACCES_CODE = 10013;
constexpr std::uint32_t WSAEINVAL_CODE = 10022;
constexpr std::uint32_t WSAEMFILE_CODE = 10024;
constexpr std::uint32_t WSAEWOULDBLOCK_CODE = 10035;
constexpr std::uint32_t WSAEINPROGRESS_CODE = 10036;
constexpr std::uint32_t WSAENOTSOCK_CODE = 10038;
constexpr std::uint32_t WSAEMSGSIZE_CODE = 10040;
constexpr std::uint32_t WSAEADDRINUSE_CODE = 10048;
constexpr std::uint32_t WSAEADDRNOTAVAIL_CODE = 10049;
constexpr std::uint32_t WSAENETDOWN_CODE = 10050;
constexpr std::uint32_t WSAENETUNREACH_CODE = 10051;
constexpr std::uint32_t WSAECONNABORTED_CODE = 10053;
constexpr std::uint32_t WSAECONNRESET_CODE = 10054;
constexpr std::uint32_t WSAENOBUFS_CODE = 10055;
constexpr std::uint32_t WSAENOTCONN_CODE = 10057;
constexpr std::uint32_t WSAESHUTDOWN_CODE = 10058;
constexpr std::uint32_t WSAETIMEDOUT_CODE = 10060;
constexpr std::uint32_t WSAECONNREFUSED_CODE = 10061;
constexpr std::uint32_t WSAEHOSTUNREACH_CODE = 10065;

// The Windows code with the same meaning as the system error number `err`.
std::uint32_t winErrorFromErrno(int err);

// The Windows code of the calling thread's last system error.
std::uint32_t lastWinError();

// Makes `code` the calling thread's last error (as the Windows call that failed would).
void setLastWinError(std::uint32_t code);

// The system's message text for `code`, ending in a carriage return and line feed as Windows
// writes it; false when the host knows no text for the code.
bool winErrorMessage(std::uint32_t code, std::string& text);

} // namespace platform
