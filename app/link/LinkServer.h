// The daemon's side of the local link: the process's listen socket on 127.0.0.1:7679.
#pragma once

#include <Poco/Net/StreamSocket.h>

namespace zon {

class PendingConnections;

// Binds the process's listen socket to 127.0.0.1:7679 and makes it listen; false (with a fatal
// line, the listen socket closed) when the bind or the listen fails.
bool VHInitServer();

// True while the listen socket listens (from a successful VHInitServer until VHCloseServer).
bool VHServerListening();

// Closes the listen socket, so that later connections are refused at once rather than left
// unanswered in the backlog.
void VHCloseServer();

// Waits up to `timeoutMs` for a connection on the listen socket: 1 when one was accepted into
// `socket` (with the accepted-connection time limits set), 0 when none came, -1 on an error of
// the listen socket.
int waitForClient(int timeoutMs, Poco::Net::StreamSocket& socket);

// Waits up to `timeoutMs`, and no longer than until the nearest time limit of an open connection,
// on the listen socket and the open connections together. Marks the open connections that are
// ready to be read or written (or failed), and takes every connection that waits on the listen
// socket into `open`, closing the longest waiting ones to make room. 1 when anything happened, 0
// when nothing did, -1 on an error of the listen socket.
int waitForClients(int timeoutMs, PendingConnections& open);

} // namespace zon
