// The daemon's reading of one request frame from a connection that does not block: the 4-byte
// length, then that many body bytes, as they arrive and never a byte more. A frame that fails
// gives the same lines as readFrame.
#pragma once

#include "app/link/LinkFrame.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Types.h>

#include <string>

namespace zon {

class FrameReader {
public:
    enum class Progress { Incomplete, Complete, Failed };

    // Reads what the connection holds of the frame now, without waiting. A frame that fails (the
    // peer closed early, a refused length) has its two error lines logged. A socket error other
    // than a time-out (a reset, say) is raised as a Poco exception.
    Progress readAvailable(Poco::Net::StreamSocket& connection);

    // Logs the two error lines of a frame that did not arrive before its time limit.
    void logTimedOut() const;

    // The body of a complete frame, up to its first zero byte.
    std::string takeBody();

private:
    Progress readPrefix(Poco::Net::StreamSocket& connection);
    Progress readBody(Poco::Net::StreamSocket& connection);
    // Logs the lines of a frame that failed with the system error `failure`.
    Progress fail(std::uint32_t failure) const;

    unsigned char prefix_[frameLengthPrefixSize] = {};
    int prefixCount_ = 0;
    // The announced length, once the prefix is whole and the length accepted; -1 until then.
    Poco::Int32 length_ = -1;
    std::string body_;
};

} // namespace zon
