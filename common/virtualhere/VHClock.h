// The millisecond clock behind the device entries' state stamps and the expiry of pending
// requests, with a seam that lets tests set exact ages.
#pragma once

#include <cstdint>

namespace zon {

using VHTickSource = std::uint64_t (*)();

// Milliseconds since the system started (tickMilliseconds), or the tick source set for tests.
std::int64_t vhTickMilliseconds();

// Replaces the tick source; null restores the system's tick count.
void setVHTickSource(VHTickSource source);

} // namespace zon
