// A client's side of the local link: one request and its reply over a fresh connection.
#pragma once

#include <Poco/Net/StreamSocket.h>

#include <memory>
#include <string>

namespace zon {

// A new, unconnected stream socket.
std::unique_ptr<Poco::Net::StreamSocket> newStreamSocket();

// One exchange from a client: connect, send the request, read the reply. True when the request
// went out and a non-empty reply came back into `reply`. A failed connect is logged as an error
// with `logErrors`, else at debug level.
bool sendRequest(std::string request, std::string& reply, bool logErrors);

// The version a running daemon must report to be compatible.
std::string requiredMorvikVersion();

} // namespace zon
