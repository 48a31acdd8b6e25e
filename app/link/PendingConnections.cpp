#include "app/link/PendingConnections.h"

#include "app/link/LinkFrame.h"

#include <Poco/Timespan.h>

#include <algorithm>

namespace zon {

namespace {

constexpr Poco::Clock::ClockDiff transferLimitUs =
    static_cast<Poco::Clock::ClockDiff>(acceptedTransferLimitMs) * 1000;

} // namespace

void PendingConnections::add(Poco::Net::StreamSocket connection) {
    if (open_.size() >= maxOpenConnections) {
        ArrivedFrame evicted;
        open_.front().reader.logTimedOut();
        closeFailed(0, evicted);
        closed_.push_back(std::move(evicted));
    }
    connection.setBlocking(false);
    // Its own clock bounds it here. Where POCO takes the system's time limits as unreliable
    // (Windows before 8, as Wine reports itself), it waits out the receive limit before each
    // receive, even one that must not block.
    connection.setReceiveTimeout(Poco::Timespan(0));
    open_.push_back(Entry{std::move(connection), FrameReader(), Poco::Clock(), true});
}

Poco::Net::Socket::SocketList PendingConnections::sockets() const {
    Poco::Net::Socket::SocketList list;
    list.reserve(open_.size());
    for (const Entry& entry : open_)
        list.push_back(entry.socket);
    return list;
}

int PendingConnections::waitLimitMs(int ms) const {
    // Failed frames wait to be handed out.
    if (!closed_.empty())
        return 0;
    if (open_.empty())
        return ms;
    // The oldest connection runs out of time first.
    const Poco::Clock::ClockDiff leftUs = transferLimitUs - open_.front().accepted.elapsed();
    if (leftUs <= 0)
        return 0;
    // Rounded up, so that the wait ends at or after the limit rather than just before it.
    return static_cast<int>(std::min<Poco::Clock::ClockDiff>(ms, (leftUs + 999) / 1000));
}

void PendingConnections::markReadable(const Poco::Net::Socket::SocketList& readable) {
    for (const Poco::Net::Socket& socket : readable) {
        for (Entry& entry : open_) {
            if (entry.socket.impl() == socket.impl())
                entry.readable = true;
        }
    }
}

bool PendingConnections::next(ArrivedFrame& frame) {
    if (!closed_.empty()) {
        frame = std::move(closed_.front());
        closed_.pop_front();
        return true;
    }
    return readMarked(frame) || takeOverdue(frame);
}

bool PendingConnections::readMarked(ArrivedFrame& frame) {
    for (std::size_t index = 0; index < open_.size(); ++index) {
        Entry& entry = open_[index];
        if (!entry.readable)
            continue;
        entry.readable = false;
        FrameReader::Progress progress = FrameReader::Progress::Incomplete;
        try {
            progress = entry.reader.readAvailable(entry.socket);
        } catch (...) {
            frame = ArrivedFrame{entry.socket, std::string()};
            open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
            throw;
        }
        if (progress == FrameReader::Progress::Incomplete)
            continue;
        if (progress == FrameReader::Progress::Failed) {
            closeFailed(index, frame);
            return true;
        }
        entry.socket.setBlocking(true);
        entry.socket.setReceiveTimeout(milliseconds(acceptedTransferLimitMs));
        frame = ArrivedFrame{entry.socket, entry.reader.takeBody()};
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    return false;
}

bool PendingConnections::takeOverdue(ArrivedFrame& frame) {
    // Accepted in order, so the oldest is the first to run out of time.
    if (open_.empty() || open_.front().accepted.elapsed() < transferLimitUs)
        return false;
    open_.front().reader.logTimedOut();
    closeFailed(0, frame);
    return true;
}

void PendingConnections::closeFailed(std::size_t index, ArrivedFrame& frame) {
    Poco::Net::StreamSocket socket = open_[index].socket;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    shutDownAndClose(socket);
    frame = ArrivedFrame{socket, std::string()};
}

void PendingConnections::closeAll() {
    for (Entry& entry : open_)
        entry.socket.close();
    open_.clear();
    closed_.clear();
}

} // namespace zon
