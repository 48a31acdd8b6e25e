/*
 * Converts UTF-16LE byte answers into UTF-8 text. wideToMultiByte reads code units from a
 * zero-padded copy and joins valid surrogate pairs. appendUtf8 then writes each code point as one
 * to four bytes.
 */
#include "common/virtualhere/usb/UsbText.h"

#include <vector>

namespace zon {

namespace {

// The byte count follows the range of the code point: below 0x80 one byte, below 0x800 two, below
// 0x10000 three, otherwise four. For example, 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::optional<std::string> wideToMultiByte(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr && count != 0)
        return std::nullopt;
    // A copy two bytes longer and zeroed, so the text always ends in a NUL character.
    std::vector<std::uint8_t> buffer(count + 2, 0);
    std::copy(bytes, bytes + count, buffer.begin());
    std::string text;
    // With an odd count, the last real byte is paired with a padding zero as its high byte.
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const std::uint32_t unit = buffer[i] | buffer[i + 1] << 8;
        if (unit == 0)
            break;
        // A high surrogate is joined only with a following low surrogate. For example, D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < buffer.size()) {
            const std::uint32_t low = buffer[i + 2] | buffer[i + 3] << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate, either a lone high or a low without a preceding high, becomes
        // '?'.
        if (unit >= 0xD800 && unit < 0xE000)
            text += '?';
        else
            appendUtf8(text, unit);
    }
    return text;
}

} // namespace zon
