// Helpers of the tests that talk on the local link: raw bytes, whole exchanges, and the daemon's
// replies as the product's client reads them.
#pragma once

#include "app/link/LinkFrame.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Types.h>

#include <chrono>
#include <string>
#include <vector>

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

// One request and its reply over a fresh connection, with time limits that a loaded machine
// keeps (unlike the program's own 25 ms connect); the empty text when no reply came.
inline std::string linkExchange(const std::string& request) {
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort),
                       zon::milliseconds(2000));
        socket.setReceiveTimeout(zon::milliseconds(10000));
        if (!zon::sendFrame(request, socket))
            return "";
        return zon::readFrame(socket);
    } catch (const Poco::Exception&) {
        return "";
    }
}

// True when a connection to the link is refused at once.
inline bool linkRefused() {
    Poco::Net::StreamSocket socket;
    try {
        socket.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort),
                       zon::milliseconds(1000));
    } catch (const Poco::Net::ConnectionRefusedException&) {
        return true;
    } catch (const Poco::Exception&) {
    }
    return false;
}

// Requests that get no reply: frames without a usable message, a connection closed at once,
// and a length that is refused.
inline std::vector<std::string> unanswerableFrames() {
    return {lengthPrefix(0),
            lengthPrefix(5) + "hello",
            lengthPrefix(5) + "[1,2]",
            lengthPrefix(2) + "{}",
            lengthPrefix(13) + R"({"type":null})",
            "",
            lengthPrefix(0x7FFFFFFF)};
}

// The daemon's reply to a list request while it lists nothing and has no record to tell.
const std::string emptyListReply =
    R"({"VHDevList":[],"VHErrCode":0,"VHErrMsg":"","VHErrType":0,"type":325})";

// One reply of the daemon.
struct LinkReply {
    Poco::JSON::Object::Ptr object;

    // Throws Poco::Exception when the text is no JSON object.
    static LinkReply parse(const std::string& text) {
        Poco::JSON::Parser parser;
        return LinkReply{parser.parse(text).extract<Poco::JSON::Object::Ptr>()};
    }

    int code() const { return object->getValue<int>("VHErrCode"); }
    int type() const { return object->getValue<int>("VHErrType"); }
    std::string text() const { return object->getValue<std::string>("VHErrMsg"); }
    // The record as "type/code/text".
    std::string record() const {
        return std::to_string(type()) + "/" + std::to_string(code()) + "/" + text();
    }
    // The listed devices as "address:state:name".
    std::vector<std::string> devices() const {
        std::vector<std::string> result;
        const Poco::JSON::Array::Ptr list = object->getArray("VHDevList");
        for (unsigned int i = 0; i < list->size(); ++i) {
            const Poco::JSON::Object::Ptr device = list->getObject(i);
            result.push_back(device->getValue<std::string>("VHDevAddress") + ":" +
                             device->getValue<std::string>("VHDevState") + ":" +
                             device->getValue<std::string>("VHDevPrettyName"));
        }
        return result;
    }
};

} // namespace testsupport
