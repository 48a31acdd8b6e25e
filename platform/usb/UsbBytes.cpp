// The byte forms of the USB backends' answers: UTF-16LE texts and device descriptors. Shared by
// the Windows backend and the Linux host's.
#include "platform/usb/UsbHost.h"

#include <Poco/UnicodeConverter.h>

namespace platform {

namespace {

// Low byte first: bytes 34 12 give 0x1234.
std::uint16_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

// Each UTF-16 code unit becomes two bytes, low then high. Example: "é" (U+00E9) gives E9 00.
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
    // bytes[0] is the descriptor's length and bytes[1] its type, where 1 is a device descriptor. A
    // stated length above 18 is accepted, and only the first 18 bytes are read.
    if (count < 18 || bytes[0] < 18 || bytes[1] != 1)
        return false;
    // Two-byte fields are little-endian at offsets 2, 8, 10 and 12.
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

} // namespace platform
