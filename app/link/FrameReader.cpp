#include "app/link/FrameReader.h"

#include "app/link/LinkFrame.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace zon {

namespace {

// The most body bytes taken in one receive: the buffer grows with what arrives rather than with
// what a length announces.
constexpr int receiveSlice = 64 * 1024;

} // namespace

FrameReader::Progress FrameReader::readAvailable(Poco::Net::StreamSocket& connection) {
    try {
        if (length_ < 0) {
            const Progress progress = readPrefix(connection);
            if (progress != Progress::Complete)
                return progress;
        }
        return readBody(connection);
    } catch (const Poco::TimeoutException&) {
        logTimedOut();
        return Progress::Failed;
    }
}

FrameReader::Progress FrameReader::readPrefix(Poco::Net::StreamSocket& connection) {
    while (prefixCount_ < frameLengthPrefixSize) {
        const int count = connection.receiveBytes(reinterpret_cast<char*>(prefix_) + prefixCount_,
                                                  frameLengthPrefixSize - prefixCount_);
        if (count < 0)
            return Progress::Incomplete;
        if (count == 0)
            return fail(platform::ERROR_SUCCESS_CODE);
        prefixCount_ += count;
    }
    const Poco::Int32 length = announcedFrameLength(prefix_);
    std::uint32_t failure = platform::ERROR_SUCCESS_CODE;
    if (!frameLengthAccepted(length, failure)) {
        logError("Failed to receive message " + systemErrorText(failure));
        return Progress::Failed;
    }
    length_ = length;
    return Progress::Complete;
}

FrameReader::Progress FrameReader::readBody(Poco::Net::StreamSocket& connection) {
    while (static_cast<int>(body_.size()) < length_) {
        const int have = static_cast<int>(body_.size());
        const int wanted = std::min(length_ - have, receiveSlice);
        try {
            body_.resize(static_cast<std::size_t>(have + wanted));
        } catch (const std::bad_alloc&) {
            body_ = std::string();
            logError("Can't allocate buffer of " + std::to_string(length_) + " bytes");
            logError("Failed to receive message " + systemErrorText(platform::ERROR_SUCCESS_CODE));
            return Progress::Failed;
        }
        // A receive that does not block: -1 when nothing is there yet, 0 when the peer closed.
        int count = -1;
        try {
            count = connection.receiveBytes(&body_[have], wanted);
        } catch (const Poco::TimeoutException&) {
            body_.resize(static_cast<std::size_t>(have));
            throw;
        }
        body_.resize(static_cast<std::size_t>(have + std::max(count, 0)));
        if (count < 0)
            return Progress::Incomplete;
        if (count == 0)
            return fail(platform::ERROR_SUCCESS_CODE);
    }
    return Progress::Complete;
}

FrameReader::Progress FrameReader::fail(std::uint32_t failure) const {
    if (length_ < 0)
        logError("Can't read message size, only " + std::to_string(prefixCount_) + " bytes read");
    else
        logError("Received only " + std::to_string(body_.size()) + " bytes of message, should be " +
                 std::to_string(length_) + ", err " + systemErrorText(failure));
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
