#include "app/link/LinkServer.h"

#include "app/link/LinkFrame.h"
#include "app/link/PendingConnections.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include "platform/ListenOption.h"
#include "platform/WinError.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <algorithm>
#include <string>

namespace zon {

namespace {

constexpr int listenBacklog = 12;

// The daemon's listen socket: unbound until VHInitServer.
Poco::Net::ServerSocket listenSocket;
// Set once VHInitServer made the socket listen, cleared when it is closed.
bool listening = false;

// Waits until a socket of `readWatched` can be read, one of `writeWatched` written, or the listen
// socket fails, again after an interrupting signal; `ready` then holds the sockets that can be
// read or written. False when the wait failed or the listen socket reports an error. POCO's
// select on Linux lists every watched socket that reports an error, not only those handed in for
// errors: a connection that failed (a reset, say) counts as ready, so that its own receive or
// send reports the failure.
bool waitReady(const Poco::Net::Socket::SocketList& readWatched,
               const Poco::Net::Socket::SocketList& writeWatched, int timeoutMs,
               Poco::Net::Socket::SocketList& ready) {
    for (;;) {
        ready = readWatched;
        Poco::Net::Socket::SocketList writable = writeWatched;
        Poco::Net::Socket::SocketList errorList{listenSocket};
        try {
            Poco::Net::Socket::select(ready, writable, errorList, milliseconds(timeoutMs));
        } catch (const Poco::Exception& e) {
            if (platform::winErrorFromErrno(e.code()) == platform::WSAEINTR_CODE)
                continue;
            return false;
        }
        for (const Poco::Net::Socket& failed : errorList) {
            if (failed.impl() == listenSocket.impl())
                return false;
        }
        ready.insert(ready.end(), writable.begin(), writable.end());
        ready.insert(ready.end(), errorList.begin(), errorList.end());
        return true;
    }
}

// Accepts the connection that waits on the listen socket, if one does, into `socket`: 1 when one
// was accepted, 0 when none waits, -1 on an error of the listen socket.
int acceptWaiting(int timeoutMs, Poco::Net::StreamSocket& socket) {
    Poco::Net::Socket::SocketList ready;
    if (!waitReady({listenSocket}, {}, timeoutMs, ready))
        return -1;
    if (ready.empty())
        return 0;
    socket = listenSocket.acceptConnection();
    return 1;
}

} // namespace

bool VHInitServer() {
    const Poco::Net::SocketAddress address(morvikLinkHost, morvikLinkPort);
    try {
        // The daemon's port is its own: no second listener may share it or take its connections.
        platform::SocketOption exclusive;
        if (platform::exclusiveListenOption(exclusive)) {
            listenSocket.init(address.af());
            listenSocket.setOption(exclusive.level, exclusive.name, 1);
            listenSocket.bind(address, false, false);
        } else {
            // Address reuse only: reusing the port as well would let a second daemon share it.
            listenSocket.bind(address, true, false);
        }
        // With address reuse, two daemons that bind at once can both succeed; the later listen
        // fails.
        listenSocket.listen(listenBacklog);
    } catch (const Poco::Exception& e) {
        platform::setLastWinError(platform::winErrorFromErrno(e.code()));
        listenSocket.close();
        logFatal("VHInitServer: Bind of socket failed '" + e.displayText() + "' + " +
                 systemErrorText(platform::lastWinError()));
        return false;
    }
    listening = true;
    logDebug("VHInitServer: Listen socket created at port " + std::to_string(morvikLinkPort));
    return true;
}

bool VHServerListening() {
    return listening;
}

void VHCloseServer() {
    listening = false;
    listenSocket.close();
}

int waitForClient(int timeoutMs, Poco::Net::StreamSocket& socket) {
    const int ready = acceptWaiting(timeoutMs, socket);
    if (ready > 0) {
        // A peer that never completes its frame, or never reads the reply, must not hold the
        // caller that serves it blocking.
        socket.setReceiveTimeout(milliseconds(acceptedTransferLimitMs));
        socket.setSendTimeout(milliseconds(acceptedTransferLimitMs));
    }
    return ready;
}

int waitForClients(int timeoutMs, PendingConnections& open) {
    Poco::Net::Socket::SocketList readList;
    Poco::Net::Socket::SocketList writeList;
    open.watch(readList, writeList);
    readList.push_back(listenSocket);
    Poco::Net::Socket::SocketList ready;
    if (!waitReady(readList, writeList, open.waitLimitMs(timeoutMs), ready))
        return -1;
    open.markReady(ready);
    const bool clientWaits =
        std::any_of(ready.begin(), ready.end(), [](const Poco::Net::Socket& socket) {
            return socket.impl() == listenSocket.impl();
        });
    if (!clientWaits)
        return ready.empty() ? 0 : 1;
    // Every client that waits is taken, closing the longest waiting connections to make room, so
    // that the small backlog empties at every wait. At most a full set per wait, so that a flood
    // does not hold the wait.
    for (std::size_t taken = 0; taken < maxOpenConnections; ++taken) {
        Poco::Net::StreamSocket connection;
        const int accepted = acceptWaiting(0, connection);
        if (accepted < 0)
            return -1;
        if (accepted == 0)
            break;
        open.add(std::move(connection));
    }
    return 1;
}

} // namespace zon
