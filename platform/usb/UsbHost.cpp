// The parts of the USB layer that both builds share: the choice of the backend and the byte
// forms of its answers (UTF-16LE texts, device descriptors).
#include "platform/usb/UsbHost.h"

#include <Poco/UnicodeConverter.h>

#include <atomic>

namespace platform {

namespace {

// Atomic, so setUsbHost and usbHost may run on different threads without a data race on the
// pointer.
std::atomic<UsbHost*> installedHost{nullptr};

std::uint16_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

Utf16Bytes utf16leFromUtf8(const std::string& text) {
    Poco::UTF16String units;
    Poco::UnicodeConverter::convert(text, units);
    Utf16Bytes bytes;
    bytes.reserve(units.size() * 2);
    for (const auto unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

bool parseDeviceDescriptor(const std::uint8_t* bytes, std::size_t count,
                           UsbDeviceDescriptor& descriptor) {
    // Same checks as in the byte forms: at least 18 bytes, a stated length of 18 or more, and type
    // 1.
    if (count < 18 || bytes[0] < 18 || bytes[1] != 1)
        return false;
    descriptor.usbVersion = le16(bytes + 2);
    descriptor.deviceClass = bytes[4];
    descriptor.deviceSubClass = bytes[5];
    descriptor.deviceProtocol = bytes[6];
    descriptor.maxPacketSize0 = bytes[7];
    descriptor.vendorId = le16(bytes + 8);
    descriptor.productId = le16(bytes + 10);
    descriptor.deviceVersion = le16(bytes + 12);
    descriptor.manufacturerIndex = bytes[14];
    descriptor.productIndex = bytes[15];
    descriptor.serialNumberIndex = bytes[16];
    descriptor.configurationCount = bytes[17];
    return true;
}

// The installed host is wrapped with a deleter that does nothing because it is not owned. Pointers
// handed out earlier still refer to it after setUsbHost changes the host, so it must outlive them.
std::shared_ptr<UsbHost> usbHost() {
    if (UsbHost* host = installedHost.load())
        return std::shared_ptr<UsbHost>(host, [](UsbHost*) {});
    // With no host installed, each call makes a new system backend.
    return systemUsbHost();
}

void setUsbHost(UsbHost* host) {
    installedHost.store(host);
}

} // namespace platform
