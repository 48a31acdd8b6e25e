#include "app/link/FrameWriter.h"

#include "platform/WinError.h"

#include <Poco/Exception.h>

#include <algorithm>

namespace zon {

namespace {

// The most bytes handed to one send, so that a send does not copy far more than the socket takes.
constexpr std::size_t sendSlice = 256 * 1024;

} // namespace

FrameWriter::FrameWriter(std::string text) : text_(std::move(text)) {
    encodeFrameLength(static_cast<Poco::Int32>(text_.size()), prefix_);
}

bool FrameWriter::writeAvailable(Poco::Net::StreamSocket& connection) {
    const std::size_t total = sizeof prefix_ + text_.size();
    while (sent_ < total) {
        const char* from =
            sent_ < sizeof prefix_ ? prefix_ + sent_ : text_.data() + (sent_ - sizeof prefix_);
        const std::size_t left = sent_ < sizeof prefix_ ? sizeof prefix_ - sent_ : total - sent_;
        int count = 0;
        try {
            count = connection.sendBytes(from, static_cast<int>(std::min(left, sendSlice)));
        } catch (const Poco::Exception& e) {
            // A full socket refuses the send until the peer reads.
            if (platform::winErrorFromErrno(e.code()) == platform::WSAEWOULDBLOCK_CODE)
                return false;
            throw;
        }
        if (count <= 0)
            return false;
        sent_ += static_cast<std::size_t>(count);
    }
    return true;
}

void FrameWriter::logUnsent() const {
    logFrameNotSent(static_cast<int>(sent_), static_cast<Poco::Int32>(text_.size()));
}

} // namespace zon
