/*
 * Builds the request texts by plain concatenation. Addresses, events and connection IDs become
 * JSON strings, while vendor and product IDs are written as decimal numbers. For example,
 * deviceEvent("onBind", "1") with the default IDs 0x46d and 0x10 gives
 * {"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1","VHDevVendorId":1133,"VHDevProductId":16,"VHDevPath":"usb-1"}.
 */
#include "support/LinkRequests.h"

namespace testsupport {

std::string deviceEvent(const std::string& event, const std::string& address, int vendorId,
                        int productId, const std::string& path) {
    return R"({"type":322,"VHSvrEvent":")" + event + R"(","VHDevAddress":")" + address +
           R"(","VHDevVendorId":)" + std::to_string(vendorId) + R"(,"VHDevProductId":)" +
           std::to_string(productId) + R"(,"VHDevPath":")" +
           (path.empty() ? "usb-" + address : path) + "\"}";
}

// The connection ID is written as a JSON string, not as a number.
std::string clientEvent(const std::string& event, const std::string& connectionId) {
    return R"({"type":322,"VHSvrEvent":")" + event +
           R"(","VHClientIP":"10.0.0.7","VHConnectionID":")" + connectionId +
           R"(","VHReason":"closed"})";
}

// For example, deviceRequest(326, "1") gives {"type":326,"VHDevAddress":"1"}.
std::string deviceRequest(int type, const std::string& address) {
    return R"({"type":)" + std::to_string(type) + R"(,"VHDevAddress":")" + address + "\"}";
}

} // namespace testsupport
