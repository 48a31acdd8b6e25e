// The daemon's open connections of the local link: those whose request frame has not arrived whole
// yet, and those whose reply the peer has not taken whole yet. Each is read or written without
// blocking as its peer sends or reads, under its own time limit, so a peer that sends nothing,
// part of a frame, or reads nothing holds up no other peer.
#pragma once

#include "app/link/FrameReader.h"
#include "app/link/FrameWriter.h"

#include <Poco/Clock.h>
#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace zon {

// The most connections open at once, replies in progress among them. One wait takes them with
// the listen socket, and the select of Windows takes at most 64 sockets.
constexpr std::size_t maxOpenConnections = 60;

// A connection whose request frame arrived whole, and its text.
struct ArrivedFrame {
    Poco::Net::StreamSocket connection;
    std::string text;
};

class PendingConnections {
public:
    PendingConnections() = default;
    PendingConnections(const PendingConnections&) = delete;
    PendingConnections& operator=(const PendingConnections&) = delete;

    // Takes a newly accepted connection; it is read at the next `next`, within its time limit from
    // now. Past the bound, the connection that has waited longest is closed first, as one whose
    // frame did not arrive, or whose reply did not go out, in time.
    void add(Poco::Net::StreamSocket connection);

    // Sends `text` as the reply on `connection`, which `next` handed out. What the socket does not
    // take at once goes out as the peer reads, within the connection's time limit from now, and
    // counts against the bound. False when the reply failed at once (logged, the connection
    // closed).
    bool reply(Poco::Net::StreamSocket connection, std::string text);

    std::size_t size() const { return open_.size(); }
    // Connections that may still be added without closing another.
    std::size_t room() const { return maxOpenConnections - open_.size(); }

    // The open connections, for a wait on them: those that wait for their frame into `readList`,
    // those whose reply waits for its peer into `writeList`.
    void watch(Poco::Net::Socket::SocketList& readList,
               Poco::Net::Socket::SocketList& writeList) const;
    // How long a wait may last, at most `ms`: no longer than until the nearest time limit.
    int waitLimitMs(int ms) const;
    // Marks the connections that a wait found ready (or failed), so that `next` reads or writes
    // them.
    void markReady(const Poco::Net::Socket::SocketList& ready);

    // Sends what the marked connections' peers take of their replies, then hands out the next
    // frame that is whole, into `frame`: each marked connection's, oldest first. Then closes the
    // connections that ran out of time, with their lines. False when no frame is whole.
    bool next(ArrivedFrame& frame);

    // Closes every open connection.
    void closeAll();

private:
    struct Entry {
        Poco::Net::StreamSocket socket;
        FrameReader reader;
        // The reply in progress, once the frame was handed out.
        std::optional<FrameWriter> writer;
        // From the accept, or from the start of the reply.
        Poco::Clock since;
        bool ready = true;
    };

    void sendMarked();
    bool readMarked(ArrivedFrame& frame);
    void closeOverdue();
    // Closes the connection that has waited longest, with the lines of its frame or its reply.
    void closeOldest();
    void makeRoom();

    // Oldest first: entries join at the back with their clock starting, so the front runs out of
    // time first.
    std::deque<Entry> open_;
};

} // namespace zon
