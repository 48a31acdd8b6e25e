/*
 * Finds control bytes (below 0x20, and DEL) and rewrites each one as a backslash, an x and two
 * uppercase hex digits.
 */
#include "runtime/LineEscape.h"

#include <algorithm>

namespace zon {

namespace {

bool isControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

bool hasControlBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), isControlByte);
}

void escapeControlBytes(std::string& text) {
    const auto first = std::find_if(text.begin(), text.end(), isControlByte);
    // A text with no control byte is left untouched and is not copied.
    if (first == text.end())
        return;
    static const char hexDigits[] = "0123456789ABCDEF";
    // Counting first lets the output be reserved at its final size, three bytes longer per control
    // byte: "a\tb" becomes the six bytes a\x09b.
    const auto controls = static_cast<std::size_t>(std::count_if(first, text.end(), isControlByte));
    std::string out;
    out.reserve(text.size() + 3 * controls);
    out.append(text.begin(), first);
    for (auto it = first; it != text.end(); ++it) {
        const auto byte = static_cast<unsigned char>(*it);
        if (isControlByte(*it)) {
            out += '\\';
            out += 'x';
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0F];
        } else {
            out += *it;
        }
    }
    text.swap(out);
}

} // namespace zon
