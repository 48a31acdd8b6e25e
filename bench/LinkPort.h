// The link port 127.0.0.1:7679 as the benches use it: a bench measures only a process of its own
// there, so it ends with one line when another process holds the port.
#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <sys/types.h>

namespace bench {

const Poco::Net::SocketAddress& linkAddress();

// Binds `listener` to the link port, with address reuse only so that no other listener can share
// it, and listens; false when another process holds the port.
bool listenOnLinkPort(Poco::Net::ServerSocket& listener);

// Whether the process `pid` holds the link port's listening socket.
bool holdsLinkPort(pid_t pid);

// Whether any process listens on the link port.
bool linkPortHeld();

// Writes the one line that says the port is taken, on standard error; the bench's exit code.
int portTaken(const char* bench);

} // namespace bench
