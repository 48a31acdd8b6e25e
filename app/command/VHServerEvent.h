// The forwarder of the VirtualHere server's events to the daemon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zon {

struct VHEventEntry;

// True for the ten event names that the VirtualHere server runs the program with.
bool isVHServerEvent(const std::string& text);

// True when the list (event name first) does not hold exactly `needed` elements, after the
// count line and the called-with line.
bool checkEventArgCount(const std::vector<std::string>& args, std::size_t needed);

// An id as the "%x" conversion reads it; 0 when the text holds no hexadecimal digit.
std::int32_t readHexId(const std::string& text);

// Checks, forwards and answers the exit code of one event run: `event` is the event that
// element 0 names (findVHServerEvent).
int forwardVHServerEvent(const VHEventEntry& event, const std::vector<std::string>& args);

} // namespace zon
