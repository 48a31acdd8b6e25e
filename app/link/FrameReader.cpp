/*
 * Reads one length-prefixed frame in pieces. Prefix bytes accumulate until the prefix is whole,
 * the length is checked and stored, and then the body arrives in slices until it reaches that
 * length. The state lives in the reader between calls, so one reader must be fed one connection
 * until it answers Complete or Failed. readAvailable loops over receives that do not block, while
 * receiveOnce makes a single one. Failures are logged through fail or failed.
 */
#include "app/link/FrameReader.h"

#include "app/link/LinkFrame.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <new>

namespace zon {

namespace {

// The most body bytes taken in one receive: the buffer grows with what arrives rather than with
// what a length announces.
constexpr int receiveSlice = 64 * 1024;

} // namespace

FrameReader::Progress FrameReader::readAvailable(Poco::Net::StreamSocket& connection) {
    try {
        for (;;) {
            bool drained = false;
            const Progress progress = receive(connection, drained);
            // Keeps receiving until the frame finishes or fails, or until the socket is empty. An
            // Incomplete after draining is resumed by the next call.
            if (progress != Progress::Incomplete || drained)
                return progress;
        }
    } catch (const Poco::TimeoutException&) {
        logTimedOut();
        return Progress::Failed;
    } catch (const Poco::Exception& e) {
        // A reset, say: the frame fails as one whose peer left, with the system's error.
        return fail(platform::winErrorFromErrno(e.code()));
    }
}

FrameReader::Progress FrameReader::receiveOnce(Poco::Net::StreamSocket& connection) {
    bool drained = false;
    return receive(connection, drained);
}

FrameReader::Progress FrameReader::receive(Poco::Net::StreamSocket& connection, bool& drained) {
    // length_ stays -1 until an accepted prefix, which switches every later call to the body.
    if (length_ < 0)
        return receivePrefix(connection, drained);
    return receiveBody(connection, drained);
}

FrameReader::Progress FrameReader::receivePrefix(Poco::Net::StreamSocket& connection,
                                                 bool& drained) {
    // A receive that does not block: -1 when nothing is there yet, 0 when the peer closed.
    const int count = connection.receiveBytes(reinterpret_cast<char*>(prefix_) + prefixCount_,
                                              frameLengthPrefixSize - prefixCount_);
    if (count < 0) {
        drained = true;
        return Progress::Incomplete;
    }
    if (count == 0)
        return fail(platform::ERROR_SUCCESS_CODE);
    prefixCount_ += count;
    if (prefixCount_ < frameLengthPrefixSize)
        return Progress::Incomplete;
    const Poco::Int32 length = announcedFrameLength(prefix_);
    std::uint32_t failure = platform::ERROR_SUCCESS_CODE;
    if (!frameLengthAccepted(length, failure))
        return failed(failure);
    length_ = length;
    // A frame of length 0 is complete with no body receive.
    return length_ == 0 ? Progress::Complete : Progress::Incomplete;
}

FrameReader::Progress FrameReader::receiveBody(Poco::Net::StreamSocket& connection, bool& drained) {
    const int have = static_cast<int>(body_.size());
    // For example, a 200000-byte frame with 131072 bytes held asks for min(68928, 65536) = 65536
    // more.
    const int wanted = std::min(length_ - have, receiveSlice);
    try {
        body_.resize(static_cast<std::size_t>(have + wanted));
    } catch (const std::bad_alloc&) {
        // The body is dropped, and the frame fails without attempting the receive.
        body_ = std::string();
        logError("Can't allocate buffer of " + std::to_string(length_) + " bytes");
        return failed(platform::ERROR_NOT_ENOUGH_MEMORY_CODE);
    }
    int count = -1;
    try {
        count = connection.receiveBytes(&body_[have], wanted);
    } catch (const Poco::Exception&) {
        // Trims the bytes grown for this receive before rethrowing, so body_ holds only what
        // arrived, which is the count the failure line reports.
        body_.resize(static_cast<std::size_t>(have));
        throw;
    }
    // Shrinks back to what arrived; a negative count adds nothing.
    body_.resize(static_cast<std::size_t>(have + std::max(count, 0)));
    if (count < 0) {
        drained = true;
        return Progress::Incomplete;
    }
    if (count == 0)
        return fail(platform::ERROR_SUCCESS_CODE);
    return static_cast<int>(body_.size()) == length_ ? Progress::Complete : Progress::Incomplete;
}

FrameReader::Progress FrameReader::fail(std::uint32_t failure) const {
    // The line depends on the stage: before an accepted length, only the count of prefix bytes is
    // known.
    if (length_ < 0)
        logError("Can't read message size, only " + std::to_string(prefixCount_) + " bytes read");
    else
        logError("Received only " + std::to_string(body_.size()) + " bytes of message, should be " +
                 std::to_string(length_) + ", err " + systemErrorText(failure));
    return failed(failure);
}

FrameReader::Progress FrameReader::failed(std::uint32_t failure) const {
    logError("Failed to receive message " + systemErrorText(failure));
    return Progress::Failed;
}

void FrameReader::logTimedOut() const {
    fail(platform::WSAETIMEDOUT_CODE);
}

std::string FrameReader::takeBody() {
    // The text ends at its first zero byte, if it holds one.
    const std::size_t end = body_.find('\0');
    if (end != std::string::npos)
        body_.resize(end);
    return std::move(body_);
}

} // namespace zon
