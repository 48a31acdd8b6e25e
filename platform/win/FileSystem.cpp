#include "platform/FileSystem.h"

#include "platform/WinError.h"
#include "platform/win/WideText.h"

#include <windows.h>

#include <aclapi.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {

// The C library's error number for a Windows code, as the callers tell failures apart by it.
int errnoFromWinError(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

int fail() {
    const DWORD code = ::GetLastError();
    const int err = errnoFromWinError(code);
    ::SetLastError(code);
    return err;
}

int failWith(DWORD code) {
    ::SetLastError(code);
    return errnoFromWinError(code);
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The owner of the file behind the handle, in a descriptor that the caller frees with LocalFree.
// Reading it needs READ_CONTROL: a handle opened without (one that only appends) is reopened
// with that right alone, which no sharing mode of another opener refuses.
DWORD fileOwner(HANDLE handle, PSID& owner, PSECURITY_DESCRIPTOR& descriptor) {
    DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_ACCESS_DENIED)
        return code;
    HANDLE reopened = ::ReOpenFile(handle, READ_CONTROL, shareAll,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (reopened == INVALID_HANDLE_VALUE)
        return code;
    code = ::GetSecurityInfo(reopened, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &descriptor);
    // The owner lies in the descriptor, which outlives the handle.
    ::CloseHandle(reopened);
    return code;
}

// True when the file's owner is the process's user, or the administrators' group that owns what
// an elevated process creates.
bool ownedByCurrentUser(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (fileOwner(handle, owner, descriptor) != ERROR_SUCCESS)
        return false;
    bool owned = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER user;
            char bytes[256];
        } buffer{};
        DWORD length = 0;
        if (::GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &length))
            owned = ::EqualSid(owner, buffer.user.User.Sid) != FALSE;
        ::CloseHandle(token);
    }
    BOOL member = FALSE;
    if (!owned && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) &&
        ::CheckTokenMembership(nullptr, owner, &member))
        owned = member != FALSE;
    ::LocalFree(descriptor);
    return owned;
}

int statHandle(HANDLE handle, FileStatus& status) {
    status = FileStatus{};
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        status.charDevice = true;
        return 0;
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_UNKNOWN:
        if (::GetLastError() != NO_ERROR)
            return fail();
        return 0;
    default:
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return fail();
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.directory;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Windows grants reading and running through the access list; only writing has a flag.
    status.ownerRead = true;
    status.ownerWrite = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    status.ownerExecute = status.regular;
    status.ownedByCurrentUser = ownedByCurrentUser(handle);
    return 0;
}

} // namespace

int statPath(const std::string& path, FileStatus& status) {
    // Links are followed; a folder opens only with backup semantics.
    HANDLE handle =
        ::CreateFileW(wideText(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, shareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail();
    const int err = statHandle(handle, status);
    ::CloseHandle(handle);
    return err;
}

int statDescriptor(int fd, FileStatus& status) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1)
        return failWith(ERROR_INVALID_HANDLE);
    return statHandle(reinterpret_cast<HANDLE>(handle), status);
}

int openDescriptor(const std::string& path, OpenAccess access, bool exclusive, int& err) {
    DWORD rights = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_BINARY | _O_NOINHERIT;
    bool truncate = false;
    switch (access) {
    case OpenAccess::Read:
        flags |= _O_RDONLY;
        break;
    case OpenAccess::WriteTruncate:
        // Truncated only once the file is known not to be a link.
        rights = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        truncate = true;
        flags |= _O_WRONLY;
        break;
    case OpenAccess::WriteOnly:
        rights = GENERIC_WRITE;
        flags |= _O_WRONLY;
        break;
    case OpenAccess::Append:
        rights = FILE_APPEND_DATA | SYNCHRONIZE;
        disposition = OPEN_ALWAYS;
        flags |= _O_WRONLY | _O_APPEND;
        break;
    }
    if (exclusive) {
        disposition = CREATE_NEW;
        truncate = false;
    }
    // The link itself is opened, never its target, so that a link can be refused.
    HANDLE handle = ::CreateFileW(
        wideText(path).c_str(), rights, shareAll, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        err = fail();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        err = failWith(ERROR_CANT_RESOLVE_FILENAME);
        return -1;
    }
    if (truncate && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        !::SetEndOfFile(handle)) {
        err = fail();
        ::CloseHandle(handle);
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        err = failWith(ERROR_TOO_MANY_OPEN_FILES);
        return -1;
    }
    err = 0;
    return fd;
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::_close(fd);
}

int removeFileEntry(const std::string& path) {
    const std::wstring wide = wideText(path);
    // The attributes of the entry itself: a link is not followed.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return EISDIR;
    }
    // Deletes a link, not its target.
    if (!::DeleteFileW(wide.c_str()))
        return fail();
    return 0;
}

std::FILE* streamFromDescriptor(int fd, const char* mode) {
    // Text modes translate line ends, as a stream opened by name would.
    const bool binary = std::string(mode).find('b') != std::string::npos;
    ::_setmode(fd, binary ? _O_BINARY : _O_TEXT);
    std::FILE* stream = ::_fdopen(fd, mode);
    if (stream == nullptr)
        failWith(errno == EMFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_INVALID_PARAMETER);
    return stream;
}

std::uint64_t tickCount64() {
    return ::GetTickCount64();
}

bool setCurrentDirectory(const std::string& path) {
    if (!::SetCurrentDirectoryW(wideText(path).c_str())) {
        fail();
        return false;
    }
    return true;
}

bool currentDirectory(char* buffer, std::size_t size) {
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) {
        fail();
        return false;
    }
    std::wstring wide(length, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(length, wide.data());
    if (written == 0 || written >= length) {
        failWith(written == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    wide.resize(written);
    const std::string path = narrowText(wide);
    if (path.size() >= size) {
        failWith(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = '\0';
    return true;
}

std::uint32_t currentProcessId() {
    return ::GetCurrentProcessId();
}

} // namespace platform
