/*
 * Implements the file and process helpers with POSIX calls. Each failing call passes through fail,
 * which stores the errno's Windows equivalent as the thread's last error; int results are 0 or
 * that errno, and other results are -1, false or null.
 */
#include "platform/FileSystem.h"

#include "platform/WinError.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Copies the type, size and owner permission bits; ownership compares the file's owner with the
// process's effective user.
void fillStatus(const struct stat& st, FileStatus& status) {
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    status.charDevice = S_ISCHR(st.st_mode);
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.ownerRead = (st.st_mode & S_IRUSR) != 0;
    status.ownerWrite = (st.st_mode & S_IWUSR) != 0;
    status.ownerExecute = (st.st_mode & S_IXUSR) != 0;
    status.ownedByCurrentUser = st.st_uid == ::geteuid();
}

// Records err's Windows code as the thread's last error and hands err back, so a caller can set it
// and return it in one step.
int fail(int err) {
    setLastWinError(winErrorFromErrno(err));
    return err;
}

} // namespace

int statPath(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(errno);
    fillStatus(st, status);
    return 0;
}

int statDescriptor(int fd, FileStatus& status) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    fillStatus(st, status);
    return 0;
}

int openDescriptor(const std::string& path, OpenAccess access, bool exclusive, int& err) {
    // O_NOFOLLOW makes open fail when the last path part is a symbolic link; O_CLOEXEC keeps the
    // descriptor out of programs started later.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (access) {
    case OpenAccess::Read:
        flags |= O_RDONLY;
        break;
    case OpenAccess::WriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case OpenAccess::WriteOnly:
        flags |= O_WRONLY;
        break;
    case OpenAccess::Append:
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        break;
    }
    // Added to any access mode, also Read, so open fails with EEXIST whenever the path already
    // exists.
    if (exclusive)
        flags |= O_CREAT | O_EXCL;
    // The 0600 mode counts only when open creates the file, less the process umask.
    int fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        err = fail(errno);
        return -1;
    }
    // Non-blocking only guarded the open itself (a FIFO without a writer); reads and writes block.
    int current = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails, the descriptor stays non-blocking.
    if (current >= 0)
        ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    err = 0;
    return fd;
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

int removeFileEntry(const std::string& path) {
    // unlink removes a link itself and refuses a folder with EISDIR.
    if (::unlink(path.c_str()) != 0)
        return fail(errno);
    return 0;
}

std::FILE* streamFromDescriptor(int fd, const char* mode) {
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr)
        fail(errno);
    return stream;
}

std::uint64_t tickCount64() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock in milliseconds: 3 s and 250000000 ns give 3000 + 250 = 3250.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

bool setCurrentDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool currentDirectory(char* buffer, std::size_t size) {
    if (::getcwd(buffer, size) == nullptr) {
        fail(errno);
        return false;
    }
    return true;
}

std::uint32_t currentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

} // namespace platform
