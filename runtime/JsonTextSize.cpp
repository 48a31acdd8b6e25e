/*
 * Adds each byte's worst-case escaped length to the two quotes.
 */
#include "runtime/JsonTextSize.h"

namespace zon {

std::size_t jsonTextSizeBound(const std::string& text) {
    // Example: "a/b" gives 2 + 1 + 2 + 1 = 6.
    std::size_t size = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte == '/')
            size += 2;
        else if (byte < 0x20 || byte > 0x7E)
            size += 6;
        else
            size += 1;
    }
    return size;
}

} // namespace zon
