// The daemon's open connections of the local link whose request frame has not arrived whole yet.
// Each is read without blocking as its bytes come, under its own time limit from its accept, so
// a peer that sends nothing, or part of a frame, holds up no other peer.
#pragma once

#include "app/link/FrameReader.h"

#include <Poco/Clock.h>
#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <deque>
#include <string>

namespace zon {

// The most connections open at once. One wait takes them with the listen socket, and the select
// of Windows takes at most 64 sockets.
constexpr std::size_t maxOpenConnections = 60;

// A connection whose frame arrived whole, blocking again for its reply; or one whose frame
// failed (its lines logged), closed, with the empty text.
struct ArrivedFrame {
    Poco::Net::StreamSocket connection;
    std::string text;
};

class PendingConnections {
public:
    PendingConnections() = default;
    PendingConnections(const PendingConnections&) = delete;
    PendingConnections& operator=(const PendingConnections&) = delete;

    // Takes a newly accepted connection; it is read at the next `next`. Past the bound, the
    // connection that has waited longest is closed first, as a frame that did not arrive in time.
    void add(Poco::Net::StreamSocket connection);

    std::size_t size() const { return open_.size(); }
    // Connections that may still be added without closing another.
    std::size_t room() const { return maxOpenConnections - open_.size(); }

    // The open connections, for a wait on them.
    Poco::Net::Socket::SocketList sockets() const;
    // How long a wait may last, at most `ms`: no longer than until the nearest time limit.
    int waitLimitMs(int ms) const;
    // Marks the connections that a wait found readable, so that `next` reads them.
    void markReadable(const Poco::Net::Socket::SocketList& readable);

    // The next frame that is done, into `frame`: a closed connection's first, then each marked
    // connection's, oldest first, whose frame is now whole or has failed, then each connection's
    // that ran out of time. False when none is done. A socket error other than a time-out leaves
    // the connection in `frame` and is raised as a Poco exception.
    bool next(ArrivedFrame& frame);

    // Closes every open connection.
    void closeAll();

private:
    struct Entry {
        Poco::Net::StreamSocket socket;
        FrameReader reader;
        Poco::Clock accepted;
        bool readable = true;
    };

    bool readMarked(ArrivedFrame& frame);
    bool takeOverdue(ArrivedFrame& frame);
    // Closes the entry at `index` as a failed frame into `frame`.
    void closeFailed(std::size_t index, ArrivedFrame& frame);

    // Oldest first.
    std::deque<Entry> open_;
    // Connections closed to make room, to be handed out as failed frames.
    std::deque<ArrivedFrame> closed_;
};

} // namespace zon
