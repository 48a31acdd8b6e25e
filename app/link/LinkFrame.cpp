#include "app/link/LinkFrame.h"

#include "app/link/FrameReader.h"

#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/Version.h"

#include <Poco/Clock.h>
#include <Poco/Exception.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cstdint>

namespace zon {

namespace {

constexpr int sendSlice = 64 * 1024;

bool isTimeout(const Poco::Exception& e) {
    if (dynamic_cast<const Poco::TimeoutException*>(&e) != nullptr)
        return true;
    // A send that runs into its time limit surfaces as an I/O error of a would-block call.
    const std::uint32_t code = platform::winErrorFromErrno(e.code());
    return code == platform::WSAEWOULDBLOCK_CODE || code == platform::WSAETIMEDOUT_CODE;
}

// One direction of a socket: its time limit, if it has one, bounds a whole frame rather than
// each call, so a peer that trickles bytes cannot stretch it. The limit is restored afterwards.
class TransferLimit {
public:
    using Getter = Poco::Timespan (Poco::Net::Socket::*)() const;
    using Setter = void (Poco::Net::Socket::*)(const Poco::Timespan&);

    TransferLimit(Poco::Net::StreamSocket& socket, Getter get, Setter set)
        : socket_(socket), set_(set), limit_((socket.*get)()) {}
    ~TransferLimit() {
        if (bounded()) {
            try {
                (socket_.*set_)(limit_);
            } catch (const Poco::Exception&) {
            }
        }
    }
    TransferLimit(const TransferLimit&) = delete;
    TransferLimit& operator=(const TransferLimit&) = delete;

    bool bounded() const { return limit_.totalMicroseconds() > 0; }

    // Narrows the socket's limit to the time left; false when none is left.
    bool narrow() {
        if (!bounded())
            return true;
        left_ = limit_ - Poco::Timespan(clock_.elapsed());
        if (left_.totalMicroseconds() <= 0)
            return false;
        (socket_.*set_)(left_);
        return true;
    }

    // The time left at the last narrow().
    const Poco::Timespan& left() const { return left_; }

private:
    Poco::Net::StreamSocket& socket_;
    Setter set_;
    Poco::Timespan limit_;
    Poco::Timespan left_;
    Poco::Clock clock_;
};

// Repeats `step`, which moves bytes from offset `done` on and answers how many it moved, until
// `length` bytes have moved, a step moved none (the peer closed) or the time limit passed;
// answers the count moved.
template <typename Step> int transferAll(TransferLimit& limit, int length, Step step) {
    int done = 0;
    try {
        while (done < length) {
            if (!limit.narrow())
                throw Poco::TimeoutException();
            const int count = step(done);
            if (count <= 0)
                break;
            done += count;
        }
    } catch (const Poco::Exception& e) {
        if (!isTimeout(e))
            throw;
    }
    return done;
}

// Under a time limit it sends no more than the socket has room for, in slices: one large
// blocking send can overrun the limit and then fail without telling what went out.
int sendAll(Poco::Net::StreamSocket& socket, TransferLimit& limit, const char* data, int length) {
    return transferAll(limit, length, [&](int done) {
        if (limit.bounded() && !socket.poll(limit.left(), Poco::Net::Socket::SELECT_WRITE))
            throw Poco::TimeoutException();
        return socket.sendBytes(data + done, std::min(length - done, sendSlice));
    });
}

// Writes the length and body of one frame; logs its own failure line.
bool transmitFrame(Poco::Net::StreamSocket& socket, const std::string& text) {
    TransferLimit limit(socket, &Poco::Net::Socket::getSendTimeout,
                        &Poco::Net::Socket::setSendTimeout);
    const Poco::Int32 length = static_cast<Poco::Int32>(text.size());
    char prefix[frameLengthPrefixSize];
    encodeFrameLength(length, prefix);
    const int prefixSent = sendAll(socket, limit, prefix, sizeof prefix);
    if (prefixSent < static_cast<int>(sizeof prefix)) {
        logFrameNotSent(prefixSent, length);
        return false;
    }
    const int sent = sendAll(socket, limit, text.data(), length);
    if (sent == length)
        return true;
    logFrameNotSent(prefixSent + sent, length);
    return false;
}

} // namespace

Poco::Int32 announcedFrameLength(const unsigned char (&prefix)[frameLengthPrefixSize]) {
    const Poco::UInt32 raw =
        static_cast<Poco::UInt32>(prefix[0]) | static_cast<Poco::UInt32>(prefix[1]) << 8 |
        static_cast<Poco::UInt32>(prefix[2]) << 16 | static_cast<Poco::UInt32>(prefix[3]) << 24;
    return static_cast<Poco::Int32>(raw);
}

void encodeFrameLength(Poco::Int32 length, char (&prefix)[frameLengthPrefixSize]) {
    const Poco::UInt32 raw = static_cast<Poco::UInt32>(length);
    for (int index = 0; index < frameLengthPrefixSize; ++index)
        prefix[index] = static_cast<char>(raw >> (8 * index) & 0xFF);
}

void logFrameNotSent(int sent, Poco::Int32 length) {
    if (sent < frameLengthPrefixSize) {
        topicError(topic::VH, "Can't send frame to server");
        return;
    }
    logError("Can't send full frame to server, only " +
             std::to_string(sent - frameLengthPrefixSize) + " of " + std::to_string(length) +
             " bytes sent");
}

void logConnectionFailed(const std::string& reason) {
    logError("Request connection failed: " + reason);
}

bool frameLengthAccepted(Poco::Int32 length, std::uint32_t& failure) {
    if (length < 0) {
        logError("Can't allocate buffer of " + std::to_string(length) + " bytes");
        failure = platform::ERROR_INVALID_DATA_CODE;
        return false;
    }
    if (length > maxFrameLength) {
        logError("Can't receive message of " + std::to_string(length) + " bytes, limit is " +
                 std::to_string(maxFrameLength) + " bytes");
        failure = platform::ERROR_INVALID_DATA_CODE;
        return false;
    }
    return true;
}

Poco::Timespan milliseconds(int ms) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms) * 1000);
}

void shutDownAndClose(Poco::Net::StreamSocket& socket) {
    try {
        socket.shutdown();
    } catch (const Poco::Exception&) {
    }
    socket.close();
}

bool sendFrame(std::string text, Poco::Net::StreamSocket& socket) {
    if (transmitFrame(socket, text))
        return true;
    shutDownAndClose(socket);
    return false;
}

std::string readFrame(Poco::Net::StreamSocket& socket) {
    FrameReader reader;
    FrameReader::Progress progress = FrameReader::Progress::Incomplete;
    {
        TransferLimit limit(socket, &Poco::Net::Socket::getReceiveTimeout,
                            &Poco::Net::Socket::setReceiveTimeout);
        try {
            while (progress == FrameReader::Progress::Incomplete) {
                if (!limit.narrow())
                    throw Poco::TimeoutException();
                progress = reader.receiveOnce(socket);
            }
        } catch (const Poco::Exception& e) {
            if (!isTimeout(e))
                throw;
            reader.logTimedOut();
            progress = FrameReader::Progress::Failed;
        }
    }
    if (progress == FrameReader::Progress::Complete)
        return reader.takeBody();
    shutDownAndClose(socket);
    return std::string();
}

bool sendMessage(std::string text, Poco::Net::StreamSocket& socket) {
    return sendFrame(std::move(text), socket);
}

std::string receiveMessage(Poco::Net::StreamSocket& socket) {
    return readFrame(socket);
}

std::unique_ptr<Poco::Net::StreamSocket> newStreamSocket() {
    return std::make_unique<Poco::Net::StreamSocket>();
}

std::string requiredMorvikVersion() {
    return morvikVersion;
}

} // namespace zon
