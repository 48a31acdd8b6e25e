// Texts of the local USB enumeration: UTF-16 answers of the host turned into the system's code
// page (UTF-8 on this host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zon {

// The first `count` bytes of UTF-16LE text, up to its first NUL character, in the system's code
// page; a character without a mapping (a lone surrogate) becomes "?". None when `bytes` is null
// and `count` is not 0.
std::optional<std::string> wideToMultiByte(const std::uint8_t* bytes, std::size_t count);

} // namespace zon
