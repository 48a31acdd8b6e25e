// Reading the required keys of a request. A key counts as missing when it is absent or null, and
// also when its value is of a kind that cannot stand for what the key holds. The texts of a
// device or a client (its address, path, client address, reason) also count as missing when
// the event forwarder's check of outside texts refuses them (VHSupport::validateInput, with
// the kind that the table of the server's events, VHServerEvents.h, gives the argument), so that
// the daemon never keeps or echoes a text that no event run could have sent.
#pragma once

#include <optional>
#include <string>

namespace zon {

class ZonMessage;

// Text of the key; numbers and booleans are read as their text, an object or array is missing,
// and so is a text of a checked key that its check refuses (after the check's error line).
std::optional<std::string> requiredString(const ZonMessage& message, const char* key);
// Integer of the key; a value that does not convert to a 32-bit integer is missing.
std::optional<int> requiredInt(const ZonMessage& message, const char* key);

} // namespace zon
