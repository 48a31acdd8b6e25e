/*
 * Runs one client exchange over the local link: connects to the daemon's fixed endpoint within
 * connectLimitUs, bounds the reply wait, sends one request frame and reads one reply frame.
 */
#include "app/link/LinkClient.h"

#include "app/link/LinkFrame.h"
#include "runtime/Log.h"
#include "runtime/Version.h"

#include <Poco/Net/SocketAddress.h>

namespace zon {

bool sendRequest(std::string request, std::string& reply, bool logErrors) {
    reply.clear();
    const Poco::Net::SocketAddress address(morvikLinkHost, morvikLinkPort);
    Poco::Net::StreamSocket socket;
    try {
        socket.connect(address, Poco::Timespan(connectLimitUs));
    } catch (...) {
        const std::string text = "Can't connect locally to server (" + address.toString() + ") " +
                                 std::string(morvikProgramName) + " not started ?";
        if (logErrors)
            logError(text);
        else if (isDebugEnabled(getLogger()))
            logDebug(text);
        // The socket was never connected, so there is nothing to close here.
        return false;
    }
    // A daemon that accepted but never answers must not hold the client.
    socket.setReceiveTimeout(milliseconds(replyWaitLimitMs));
    // On failure sendFrame has already logged, shut down and closed the socket.
    if (!sendFrame(std::move(request), socket))
        return false;
    reply = readFrame(socket);
    // An empty reply is a failure even when the daemon sent an empty frame. readFrame has closed
    // the socket only when the read failed.
    if (reply.empty())
        return false;
    // Only a whole exchange reaches this close.
    shutDownAndClose(socket);
    return true;
}

} // namespace zon
