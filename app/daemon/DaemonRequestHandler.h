// The daemon's requests: one request text in, at most one reply text out, acting on the device
// list, the client connection and the status queue. It touches no socket.
#pragma once

#include "app/daemon/DaemonEnvironment.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zon {

class ZonMessage;

struct DaemonRequestResult {
    // The reply to send; none for a request that is dropped.
    std::optional<std::string> reply;
    // The daemon has served its last request: the device list went out after a failed start.
    bool lastRequest = false;
};

class DaemonRequestHandler {
public:
    // `logName` stands at the head of the disconnect request's log line.
    explicit DaemonRequestHandler(DaemonEnvironment environment, std::string logName = "");

    // A text that does not parse into a message with an integer "type" is dropped with an error
    // line and leaves the status queue as it was. Every other request pushes its record, if it
    // has one, and gets its reply.
    DaemonRequestResult handleRequest(const std::string& text);

private:
    DaemonRequestResult handleMessage(const ZonMessage& message, int type);
    void connectDevice(const ZonMessage& message);
    void disconnectDevice(const ZonMessage& message);

    DaemonEnvironment environment_;
    std::string logName_;
    // When the product's tunnel last reported itself connected (vhTickMilliseconds); the
    // construction time until then.
    std::int64_t tunnelConnectTime_;
};

} // namespace zon
