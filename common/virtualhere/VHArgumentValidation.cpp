/*
 * Screens outside text before use. Every kind is capped at maxInputLength bytes; a command must
 * also be at most 32 ASCII letters, and any other kind must be printable ASCII. The first check
 * that fails writes one error line naming the argument kind or the failing position, which
 * firstFailing finds over unsigned bytes.
 */
#include "common/virtualhere/VHArgumentValidation.h"

#include "runtime/Log.h"

namespace zon {

namespace {

constexpr std::size_t maxCommandLength = 32;

// Classified as unsigned bytes of the "C" locale: bytes of 0x80 and above are neither.
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPrintable(unsigned char c) {
    // Space to tilde only: tab, newline and every byte of a UTF-8 sequence fail.
    return c >= 0x20 && c <= 0x7E;
}

// Position of the first byte that fails the test, or npos.
template <typename Test> std::size_t firstFailing(const std::string& text, Test test) {
    // Empty text has no failing byte, so an empty command or argument passes every check.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!test(static_cast<unsigned char>(text[i])))
            return i;
    return std::string::npos;
}

} // namespace

namespace VHSupport {

std::string argumentKindName(VHArgumentKind kind) {
    switch (kind) {
    case VHArgumentKind::Command:
        return "command";
    case VHArgumentKind::DevAddress:
        return "dev-address";
    case VHArgumentKind::ProductId:
        return "product-id";
    case VHArgumentKind::VendorId:
        return "vendor-id";
    case VHArgumentKind::DevPath:
        return "dev-path";
    case VHArgumentKind::UsbPrettyName:
        return "usb-pretty-name";
    case VHArgumentKind::ConnId:
        return "conn-id";
    case VHArgumentKind::ClientIp:
        return "client-ip";
    case VHArgumentKind::DisconnectReason:
        return "disconnect-reason";
    case VHArgumentKind::ServerName:
        return "server-name";
    default:
        // Also reached by Unspecified, which has no case of its own.
        return "unspecified";
    }
}

bool validateInput(const std::string& text, VHArgumentKind kind) {
    const std::string prefix = "Rejecting potentially corrupted input, ";
    // The length cap comes first and applies to commands too, so a 4000-byte command is refused by
    // its kind, not by the command limit.
    if (text.size() > VHSupport::maxInputLength) {
        logError(prefix + "length " + std::to_string(text.size()) +
                 ", argument: " + argumentKindName(kind));
        return false;
    }
    if (kind == VHArgumentKind::Command) {
        if (text.size() > maxCommandLength) {
            logError(prefix + "command length suspicious: " + std::to_string(text.size()) +
                     " bytes.");
            return false;
        }
        // Positions are zero-based: "ab1" fails at 2.
        const std::size_t bad = firstFailing(text, isLetter);
        if (bad != std::string::npos) {
            logError(prefix + "command at postion " + std::to_string(bad) +
                     " not an alphabetic letter.");
            return false;
        }
        return true;
    }
    const std::size_t bad = firstFailing(text, isPrintable);
    if (bad != std::string::npos) {
        logError(prefix + "invalid character at postion " + std::to_string(bad) +
                 ", argument: " + argumentKindName(kind));
        return false;
    }
    return true;
}

} // namespace VHSupport
} // namespace zon
