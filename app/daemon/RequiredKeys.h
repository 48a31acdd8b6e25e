// Reading the required keys of a request. A key counts as missing when it is absent or null, and
// also when its value is of a kind that cannot stand for what the key holds.
#pragma once

#include <optional>
#include <string>

namespace zon {

class ZonMessage;

// Text of the key; numbers and booleans are read as their text, an object or array is missing.
std::optional<std::string> requiredString(const ZonMessage& message, const char* key);
// Integer of the key; a value that does not convert to a 32-bit integer is missing.
std::optional<int> requiredInt(const ZonMessage& message, const char* key);

} // namespace zon
