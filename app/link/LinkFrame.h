// Framing of the local link between the daemon and its clients: one TCP connection on
// 127.0.0.1:7679 per exchange, one request frame and one reply frame. A frame is a signed 32-bit
// little-endian length followed by that many bytes of compact JSON text. Also what both ends of
// the link use: the endpoint, the time limits, the connection socket and the version they agree on.
#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <Poco/Types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zon {

constexpr Poco::UInt16 morvikLinkPort = 7679;
constexpr const char morvikLinkHost[] = "127.0.0.1";

// Announced lengths above this are refused like a negative one; a device list stays far below.
constexpr Poco::Int32 maxFrameLength = 4 * 1024 * 1024;
// Time limit of each receive and send on a connection the daemon accepted.
constexpr int acceptedTransferLimitMs = 3000;
// How long a client waits for each part of the daemon's reply.
constexpr int replyWaitLimitMs = 5000;
// How long a client waits for the daemon to accept its connection.
constexpr int connectLimitUs = 25000;

// Writes one frame. On failure logs, shuts the socket down and closes it, and answers false.
bool sendFrame(std::string text, Poco::Net::StreamSocket& socket);
// Reads one frame and answers its body. On failure logs, shuts the socket down, closes it and
// answers the empty text, so an empty result is a failure or an empty frame.
std::string readFrame(Poco::Net::StreamSocket& socket);

// The bytes of a frame's length prefix.
constexpr int frameLengthPrefixSize = 4;
// The length that a prefix announces (signed, little-endian).
Poco::Int32 announcedFrameLength(const unsigned char (&prefix)[frameLengthPrefixSize]);
// The prefix that announces `length`.
void encodeFrameLength(Poco::Int32 length, char (&prefix)[frameLengthPrefixSize]);
// Logs the line of a frame of `length` body bytes of which only `sent` bytes, the prefix's
// among them, went out.
void logFrameNotSent(int sent, Poco::Int32 length);
// Logs the line of a request connection that failed for `reason`.
void logConnectionFailed(const std::string& reason);
// Checks a frame's announced length: a negative one, or one above maxFrameLength, is refused
// with its line, and `failure` then holds the system error that the refusal reports.
bool frameLengthAccepted(Poco::Int32 length, std::uint32_t& failure);

// The daemon's names for sendFrame and readFrame.
bool sendMessage(std::string text, Poco::Net::StreamSocket& socket);
std::string receiveMessage(Poco::Net::StreamSocket& socket);

// A time span of `ms` milliseconds.
Poco::Timespan milliseconds(int ms);

// Shuts a connection down and closes it; a connection that is already gone may refuse the
// shutdown and is closed all the same.
void shutDownAndClose(Poco::Net::StreamSocket& socket);

// A new, unconnected stream socket.
std::unique_ptr<Poco::Net::StreamSocket> newStreamSocket();

// The version a running daemon must report to be compatible.
std::string requiredMorvikVersion();

} // namespace zon
