// Room in the daemon's replies for one more device. Every reply carries the whole device list,
// and a client refuses a reply longer than the frame limit (maxFrameLength), so the daemon lists
// no device that would take a reply past it.
#pragma once

#include "app/daemon/DaemonEnvironment.h"
#include "common/virtualhere/VHUsbEntry.h"

namespace zon {

// True when every reply still fits with the entry added to the device list: the listed entries,
// the entry, the largest record that a request pushes or the fatal record of the start, and the
// other keys of either reply.
bool replyHasRoomFor(const VHUsbEntry& entry, const DaemonEnvironment& environment);

} // namespace zon
