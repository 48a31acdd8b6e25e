/*
 * Keeps the daemon's non-blocking link connections in one deque, oldest first, each with a reader
 * for its request or a writer for its reply, and a clock for its time limit. A wait builds its
 * socket lists with watch, bounds its timeout with waitLimitMs and flags the sockets it found
 * ready through markReady. next then pushes replies, hands out one whole request and closes
 * entries that are past their limit. add and reply call makeRoom before they append, so the deque
 * never holds more than maxOpenConnections.
 */
#include "app/link/PendingConnections.h"

#include "app/link/LinkFrame.h"

#include <Poco/Exception.h>

#include <algorithm>

namespace zon {

namespace {

// Microseconds, the unit of Poco::Clock::elapsed: 3000 ms gives 3,000,000.
constexpr Poco::Clock::ClockDiff transferLimitUs =
    static_cast<Poco::Clock::ClockDiff>(acceptedTransferLimitMs) * 1000;

} // namespace

void PendingConnections::add(Poco::Net::StreamSocket connection) {
    makeRoom();
    // Its own clock bounds it here, rather than the socket's time limits.
    connection.setBlocking(false);
    // ready starts true, so the next call to next tries a read before any wait has marked this
    // connection.
    open_.push_back(Entry{std::move(connection), FrameReader(), std::nullopt, Poco::Clock(), true});
}

bool PendingConnections::reply(Poco::Net::StreamSocket connection, std::string text) {
    FrameWriter writer(std::move(text));
    try {
        if (writer.writeAvailable(connection))
            return true;
    } catch (const Poco::Exception& e) {
        logConnectionFailed(e.displayText());
        shutDownAndClose(connection);
        return false;
    }
    // A reply that did not go out whole stays as a writer entry at the back, with a fresh clock
    // and so a full time limit of its own.
    makeRoom();
    open_.push_back(
        Entry{std::move(connection), FrameReader(), std::move(writer), Poco::Clock(), false});
    return true;
}

void PendingConnections::watch(Poco::Net::Socket::SocketList& readList,
                               Poco::Net::Socket::SocketList& writeList) const {
    for (const Entry& entry : open_)
        (entry.writer ? writeList : readList).push_back(entry.socket);
}

int PendingConnections::waitLimitMs(int ms) const {
    if (open_.empty())
        return ms;
    // Only the front needs checking, since it has the oldest clock.
    const Poco::Clock::ClockDiff leftUs = transferLimitUs - open_.front().since.elapsed();
    if (leftUs <= 0)
        return 0;
    // Rounded up, so that the wait ends at or after the limit rather than just before it.
    return static_cast<int>(std::min<Poco::Clock::ClockDiff>(ms, (leftUs + 999) / 1000));
}

void PendingConnections::markReady(const Poco::Net::Socket::SocketList& ready) {
    for (const Poco::Net::Socket& socket : ready) {
        for (Entry& entry : open_) {
            if (entry.socket.impl() == socket.impl())
                entry.ready = true;
        }
    }
}

bool PendingConnections::next(ArrivedFrame& frame) {
    sendMarked();
    if (readMarked(frame))
        return true;
    closeOverdue();
    return false;
}

void PendingConnections::sendMarked() {
    for (std::size_t index = 0; index < open_.size();) {
        Entry& entry = open_[index];
        if (!entry.writer || !entry.ready) {
            ++index;
            continue;
        }
        // The mark is cleared before writing, so a partial write waits until a later wait finds
        // the socket writable again.
        entry.ready = false;
        try {
            if (!entry.writer->writeAvailable(entry.socket)) {
                ++index;
                continue;
            }
            entry.socket.close();
        } catch (const Poco::Exception& e) {
            logConnectionFailed(e.displayText());
            shutDownAndClose(entry.socket);
        }
        // The index is not advanced: the next entry slides into this slot.
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

bool PendingConnections::readMarked(ArrivedFrame& frame) {
    for (std::size_t index = 0; index < open_.size();) {
        Entry& entry = open_[index];
        if (entry.writer || !entry.ready) {
            ++index;
            continue;
        }
        entry.ready = false;
        const FrameReader::Progress progress = entry.reader.readAvailable(entry.socket);
        if (progress == FrameReader::Progress::Incomplete) {
            ++index;
            continue;
        }
        // The erase below destroys the entry, so the socket and the body are taken out of it
        // first.
        Poco::Net::StreamSocket socket = entry.socket;
        std::string text =
            progress == FrameReader::Progress::Complete ? entry.reader.takeBody() : std::string();
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
        if (progress == FrameReader::Progress::Complete) {
            // Only the first whole frame is returned. Marked entries after it keep their mark for
            // the next call.
            frame = ArrivedFrame{socket, std::move(text)};
            return true;
        }
        // Its lines are logged; there is no request to hand out.
        shutDownAndClose(socket);
    }
    return false;
}

void PendingConnections::closeOverdue() {
    // The loop stops at the first entry still in time, because every entry behind it is younger.
    while (!open_.empty() && open_.front().since.elapsed() >= transferLimitUs)
        closeOldest();
}

void PendingConnections::makeRoom() {
    if (open_.size() >= maxOpenConnections)
        closeOldest();
}

void PendingConnections::closeOldest() {
    Entry& oldest = open_.front();
    if (oldest.writer)
        oldest.writer->logUnsent();
    else
        oldest.reader.logTimedOut();
    shutDownAndClose(oldest.socket);
    open_.pop_front();
}

void PendingConnections::closeAll() {
    // These are closed without a shutdown and without the lines that closeOldest logs.
    for (Entry& entry : open_)
        entry.socket.close();
    open_.clear();
}

} // namespace zon
