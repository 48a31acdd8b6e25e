#include "platform/process/NamedHold.h"

#include "platform/WinError.h"
#include "platform/host/process/ProcessScope.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The abstract address of `name`: a leading zero byte, then the name and the process scope
// (hashed, as the address is short).
socklen_t addressOf(const std::string& name, sockaddr_un& address) {
    std::string text = "morvik-hold:" + name;
    const std::string scope = currentProcessScope();
    if (!scope.empty())
        text += ":" + std::to_string(std::hash<std::string>()(scope));
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(text.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, text.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

NamedHold::~NamedHold() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
}

bool NamedHold::take(const std::string& name) {
    if (handle_ != -1)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastWinError(winErrorFromErrno(errno));
        return false;
    }
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    // Listening, so that a look-up can connect to it without taking the name itself.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 1) != 0) {
        setLastWinError(errno == EADDRINUSE ? ERROR_ALREADY_EXISTS_CODE : winErrorFromErrno(errno));
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool isNameHeld(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    // A held name takes the connection or has its queue full; a free one refuses it.
    const bool held = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
                      errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return held;
}

} // namespace platform
