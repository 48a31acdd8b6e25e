// The daemon's process-wide values beside the device list and the status queue. The daemon start
// sets startupStatus before the daemon thread starts; from then on only that thread uses them.
#pragma once

#include <string>

namespace zon {

// 0, or the start-up failure 90 to 94.
extern int startupStatus;
// Connection id of the current VirtualHere client connection, -1 when none.
extern int vhConnectionId;
// A VirtualHere client connection is current; reported as "VHClntConnected".
extern bool vhClntConnected;
// The device list as last logged; a list is logged when it differs from it.
extern std::string lastDeviceListText;

} // namespace zon
