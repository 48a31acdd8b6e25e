// The reading of one frame, for both ends of the link: the 4-byte length, then that many body
// bytes, as they arrive and never a byte more. Its rules and lines are those of readFrame, which
// reads through it.
#pragma once

#include "app/link/LinkFrame.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Types.h>

#include <cstdint>
#include <string>

namespace zon {

class FrameReader {
public:
    enum class Progress { Incomplete, Complete, Failed };

    // Reads what a connection that does not block holds of the frame now, without waiting. A
    // frame that fails (the peer closed early or reset the connection, a refused length) has its
    // two error lines logged.
    Progress readAvailable(Poco::Net::StreamSocket& connection);

    // One receive of what the frame still lacks, on a connection that blocks: it waits for bytes
    // under the connection's time limit. A frame that fails has its two error lines logged, but a
    // socket error is raised as a Poco exception (a time limit that passed too: see logTimedOut).
    Progress receiveOnce(Poco::Net::StreamSocket& connection);

    // Logs the two error lines of a frame that did not arrive before its time limit.
    void logTimedOut() const;

    // The body of a complete frame, up to its first zero byte.
    std::string takeBody();

private:
    // One receive; `drained` is set when the connection held no byte.
    Progress receive(Poco::Net::StreamSocket& connection, bool& drained);
    Progress receivePrefix(Poco::Net::StreamSocket& connection, bool& drained);
    Progress receiveBody(Poco::Net::StreamSocket& connection, bool& drained);
    // Logs the lines of a frame that failed with the system error `failure`: the line of what
    // arrived, then the failure's.
    Progress fail(std::uint32_t failure) const;
    // Logs the failure's line alone, after a refusal that wrote its own.
    Progress failed(std::uint32_t failure) const;

    unsigned char prefix_[frameLengthPrefixSize] = {};
    int prefixCount_ = 0;
    // The announced length, once the prefix is whole and the length accepted; -1 until then.
    Poco::Int32 length_ = -1;
    std::string body_;
};

} // namespace zon
