// Checks of the texts that reach the program from outside (event arguments, device objects)
// before they go into a message, a log line or the device list.
#pragma once

#include <cstddef>
#include <string>

namespace zon {

// What kind of outside text is checked; any other value is checked like a printable text and
// named "unspecified".
enum class VHArgumentKind : int {
    Unspecified = 0,
    Command = 1,
    DevAddress = 2,
    ProductId = 3,
    VendorId = 4,
    DevPath = 5,
    UsbPrettyName = 6,
    ConnId = 7,
    ClientIp = 8,
    DisconnectReason = 9,
    ServerName = 10,
};

namespace VHSupport {

// The longest text that passes validateInput.
inline constexpr std::size_t maxInputLength = 3072;

// True when the text passes; false after one error line that names the refusal. Pure apart
// from that line: the text and the support's state stay untouched.
bool validateInput(const std::string& text, VHArgumentKind kind);

// The kind's name in log lines ("dev-address", ...); "unspecified" outside 1 to 10.
std::string argumentKindName(VHArgumentKind kind);

} // namespace VHSupport
} // namespace zon
