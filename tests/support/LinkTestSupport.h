// Helpers of the tests that talk on the local link byte by byte.
#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Types.h>

#include <chrono>
#include <string>

namespace testsupport {

using Clock = std::chrono::steady_clock;

inline long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A frame's length field: 4 bytes, little-endian.
inline std::string lengthPrefix(Poco::UInt32 length) {
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                       static_cast<char>(length >> 16 & 0xFF), static_cast<char>(length >> 24)};
}

inline void sendRaw(Poco::Net::StreamSocket& socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size())
        sent += socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
}

} // namespace testsupport
