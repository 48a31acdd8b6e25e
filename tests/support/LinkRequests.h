// The requests that the daemon reads on the local link, as the tests send them: the server's
// device and client events, the product's connect and disconnect requests, the list and the
// status.
#pragma once

#include <string>

namespace testsupport {

const std::string listDevices = R"({"type":324})";
const std::string statusRequest = R"({"type":328})";

// A device event of the VirtualHere server (onBind, onUnbind, onEnumeration, ...) for the device
// at `address`; its path is "usb-<address>" unless `path` is given.
std::string deviceEvent(const std::string& event, const std::string& address, int vendorId = 0x46d,
                        int productId = 0x10, const std::string& path = "");

// A client event (onClientConnect, onClientDisconnect) of the client at 10.0.0.7 on connection
// `connectionId`, with the reason "closed".
std::string clientEvent(const std::string& event, const std::string& connectionId);

// A request of `type` (326 connect, 327 disconnect) for the device at `address`.
std::string deviceRequest(int type, const std::string& address);

} // namespace testsupport
