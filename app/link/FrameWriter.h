// The daemon's writing of one reply frame to a connection that does not block: the 4-byte length,
// then the body, as the socket takes them. A reply that does not go out whole gives the same line
// as sendFrame.
#pragma once

#include "app/link/LinkFrame.h"

#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <string>

namespace zon {

class FrameWriter {
public:
    explicit FrameWriter(std::string text);

    // Sends what the connection takes now, without waiting; true once the whole frame is out. A
    // socket error (a reset, say) is raised as a Poco exception.
    bool writeAvailable(Poco::Net::StreamSocket& connection);

    // Logs the line of a frame that did not go out whole.
    void logUnsent() const;

private:
    char prefix_[frameLengthPrefixSize];
    std::string text_;
    // Bytes of the prefix and the body sent so far.
    std::size_t sent_ = 0;
};

} // namespace zon
