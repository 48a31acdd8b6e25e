/*
 * Keeps one "<name in lower case>.service" file per service in the database folder, with an flock
 * on ".lock" guarding the folder. ServiceDatabaseLock finds the folder, makes it only when asked,
 * and blocks until it holds the exclusive lock. The record functions use the lock only for its
 * folder. A write goes to a ".new" file that is then renamed over the record. Each failure stores
 * a Windows code as the last error.
 */
#include "platform/host/service/ServiceDatabase.h"

#include "platform/WinError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* lockFileName = ".lock";
constexpr const char* recordExtension = ".service";

bool fail(int err) {
    setLastWinError(winErrorFromErrno(err));
    return false;
}

// Makes the folder and its parents (read and enter for everyone, write for the owner).
int makeFolders(const std::string& path) {
    std::string partial;
    std::size_t at = 0;
    // Calls mkdir for each prefix ending before a slash and then for the whole path: "/a/b/c"
    // tries "/a", "/a/b" and "/a/b/c". An existing entry is passed over, and the final stat makes
    // sure the result is a folder.
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty())
            continue;
        // The 0755 mode is further narrowed by the process umask.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Folds ASCII letters, so "Svc" and "svc" use one file.
std::string recordPath(const std::string& dir, const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return dir + "/" + lower + recordExtension;
}

// Appends to `text`, retrying EINTR; on failure errno is left for the caller to read.
bool readWhole(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Repeats short writes until every byte is written or an error other than EINTR occurs.
bool writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string serviceDatabaseDir() {
    const char* value = std::getenv(serviceDatabaseVariable);
    // An unset or empty setting uses the default; trailing slashes are trimmed, but "/" itself is
    // kept.
    std::string dir = value != nullptr && value[0] != '\0' ? value : defaultServiceDatabaseDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

ServiceDatabaseLock::ServiceDatabaseLock(bool create) : dir_(serviceDatabaseDir()) {
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0) {
        // A missing folder without `create` counts as held with no descriptor. Reads then find no
        // record file and report that the service does not exist.
        if (errno == ENOENT && !create) {
            held_ = true;
            return;
        }
        // Only a missing folder leads to making folders; any other stat error fails the lock.
        const int err = errno == ENOENT ? makeFolders(dir_) : errno;
        if (err != 0) {
            error_ = winErrorFromErrno(err);
            return;
        }
    }
    const std::string lockPath = dir_ + "/" + lockFileName;
    // O_NOFOLLOW refuses a lock file that is a symbolic link.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A user who may only read the database still takes the lock through a read-only descriptor.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        error_ = winErrorFromErrno(errno);
        return;
    }
    // Blocks until every other holder lets go, retrying EINTR; the lock ends when the destructor
    // closes the descriptor.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = winErrorFromErrno(errno);
            return;
        }
    }
    held_ = true;
}

ServiceDatabaseLock::~ServiceDatabaseLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool readServiceRecord(const ServiceDatabaseLock& lock, const std::string& name,
                       ServiceRecord& record) {
    if (!isValidServiceName(name)) {
        setLastWinError(ERROR_INVALID_NAME_CODE);
        return false;
    }
    // O_NOFOLLOW makes a record that is a symbolic link fail to open, with the errno code rather
    // than "does not exist".
    const int fd = ::open(recordPath(lock.dir(), name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            setLastWinError(ERROR_SERVICE_DOES_NOT_EXIST_CODE);
            return false;
        }
        return fail(errno);
    }
    std::string text;
    const bool read = readWhole(fd, text);
    // errno is saved before close can change it.
    const int err = errno;
    ::close(fd);
    if (!read)
        return fail(err);
    if (!parseServiceRecord(text, record)) {
        setLastWinError(ERROR_INVALID_DATA_CODE);
        return false;
    }
    return true;
}

bool writeServiceRecord(const ServiceDatabaseLock& lock, const ServiceRecord& record) {
    if (!isValidServiceName(record.name)) {
        setLastWinError(ERROR_INVALID_NAME_CODE);
        return false;
    }
    const std::string path = recordPath(lock.dir(), record.name);
    const std::string temporary = path + ".new";
    // Under the lock no other writer uses the temporary name; one left by a crash is replaced.
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(errno);
    const bool written = writeWhole(fd, formatServiceRecord(record));
    const int err = errno;
    // A failed close also fails the write. Its errno is used when the write itself worked;
    // otherwise the saved write error is used.
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return fail(written ? errno : err);
    }
    // rename replaces the record in one step within the folder; on failure the temporary file is
    // removed and the old record stays.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temporary.c_str());
        return fail(renameErr);
    }
    return true;
}

bool removeServiceRecord(const ServiceDatabaseLock& lock, const std::string& name) {
    if (!isValidServiceName(name)) {
        setLastWinError(ERROR_INVALID_NAME_CODE);
        return false;
    }
    // A record that is not there is reported as a service that does not exist.
    if (::unlink(recordPath(lock.dir(), name).c_str()) != 0) {
        if (errno == ENOENT) {
            setLastWinError(ERROR_SERVICE_DOES_NOT_EXIST_CODE);
            return false;
        }
        return fail(errno);
    }
    return true;
}

} // namespace platform
