#include "platform/process/NamedHold.h"

#include "platform/WinError.h"
#include "platform/host/process/ProcessScope.h"
#include "platform/process/Elevation.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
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

// Reads from the kernel's socket table the user that made the stream socket bound to `address`:
// `found` tells whether one is bound there, `user` is its maker's. (A connection could not tell:
// a holder never accepts, so its queue is soon full, and a bound socket need not listen.) False
// when the table cannot be read.
bool readListenerUser(const sockaddr_un& address, socklen_t length, bool& found, uid_t& user) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0U;
    query.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool read = ::sendto(fd, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel),
                         sizeof kernel) == static_cast<ssize_t>(sizeof query);
    const char* name = address.sun_path;
    const std::size_t nameLength = length - offsetof(sockaddr_un, sun_path);
    found = false;
    alignas(nlmsghdr) char buffer[32768];
    for (bool done = !read; !done;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            read = false;
            break;
        }
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, got);
             message = NLMSG_NEXT(message, got)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                read = message->nlmsg_type == NLMSG_DONE;
                done = true;
                break;
            }
            auto* entry = static_cast<unix_diag_msg*>(NLMSG_DATA(message));
            int rest = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *entry));
            bool named = false;
            bool owned = false;
            uid_t owner = 0;
            for (auto* attribute = reinterpret_cast<rtattr*>(entry + 1); RTA_OK(attribute, rest);
                 attribute = RTA_NEXT(attribute, rest)) {
                if (attribute->rta_type == UNIX_DIAG_NAME)
                    named = RTA_PAYLOAD(attribute) == nameLength &&
                            std::memcmp(RTA_DATA(attribute), name, nameLength) == 0;
                else if (attribute->rta_type == UNIX_DIAG_UID &&
                         RTA_PAYLOAD(attribute) >= sizeof owner) {
                    std::memcpy(&owner, RTA_DATA(attribute), sizeof owner);
                    owned = true;
                }
            }
            if (named && owned && entry->udiag_type == SOCK_STREAM) {
                found = true;
                user = owner;
            }
        }
    }
    ::close(fd);
    return read;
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

NamedHold::Guarded NamedHold::takeGuarded(const std::string& name) {
    if (handle_ != -1)
        return Guarded::Taken;
    bool elevated = false;
    if (!queryElevation(elevated) || !elevated)
        return Guarded::Unguarded;
    if (take(name))
        return Guarded::Taken;
    if (lastWinError() != ERROR_ALREADY_EXISTS_CODE)
        return Guarded::Unguarded;
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    bool found = false;
    uid_t user = 0;
    // A holder that has gone since (or a table that cannot be read) is looked for again at the
    // next take.
    if (!readListenerUser(address, length, found, user) || !found)
        return Guarded::Held;
    return user == 0 ? Guarded::Held : Guarded::Unguarded;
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
