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

// Waits until a socket of `watched` can be read or the listen socket fails, again after an
// interrupting signal; `readable` then holds the sockets that can be read. False when the wait
// failed or the listen socket reports an error.
bool waitReadable(const Poco::Net::Socket::SocketList& watched, int timeoutMs,
                  Poco::Net::Socket::SocketList& readable) {
    for (;;) {
        readable = watched;
        Poco::Net::Socket::SocketList writeList;
        Poco::Net::Socket::SocketList errorList{listenSocket};
        try {
            Poco::Net::Socket::select(readable, writeList, errorList, milliseconds(timeoutMs));
        } catch (const Poco::Exception& e) {
            if (platform::winErrorFromErrno(e.code()) == platform::WSAEINTR_CODE)
                continue;
            return false;
        }
        return errorList.empty();
    }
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
    Poco::Net::Socket::SocketList readList;
    if (!waitReadable({listenSocket}, timeoutMs, readList))
        return -1;
    if (readList.empty())
        return 0;
    socket = listenSocket.acceptConnection();
    // A peer that never completes its frame, or never reads the reply, must not hold the daemon.
    socket.setReceiveTimeout(milliseconds(acceptedTransferLimitMs));
    socket.setSendTimeout(milliseconds(acceptedTransferLimitMs));
    return 1;
}

int waitForClients(int timeoutMs, PendingConnections& open) {
    Poco::Net::Socket::SocketList watched = open.sockets();
    watched.push_back(listenSocket);
    Poco::Net::Socket::SocketList readList;
    if (!waitReadable(watched, open.waitLimitMs(timeoutMs), readList))
        return -1;
    open.markReadable(readList);
    const bool clientWaits =
        std::any_of(readList.begin(), readList.end(), [](const Poco::Net::Socket& socket) {
            return socket.impl() == listenSocket.impl();
        });
    if (!clientWaits)
        return readList.empty() ? 0 : 1;
    // Connections are taken as they come, so that clients do not queue in the small backlog; a
    // full set takes one per wait, closing its longest waiting connection.
    const std::size_t takes = std::max<std::size_t>(open.room(), 1);
    for (std::size_t taken = 0; taken < takes; ++taken) {
        Poco::Net::StreamSocket connection;
        const int ready = waitForClient(0, connection);
        if (ready < 0)
            return -1;
        if (ready == 0)
            break;
        open.add(std::move(connection));
    }
    return 1;
}

} // namespace zon
