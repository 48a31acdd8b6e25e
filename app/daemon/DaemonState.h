// The daemon's process-wide values beside the device list and the status queue. The daemon start
// sets startupStatus before the daemon thread starts; from then on only that thread uses them.
#pragma once

#include <string>

namespace zon {

// Values of startupStatus.
enum StartupStatus : int {
    StartupOk = 0,
    StartupVHDisabled = 90,    // the integration is disabled
    StartupVHNotStopped = 91,  // a running VirtualHere server was not stopped
    StartupConfigMissing = 92, // vhserver.cnf was not written
    StartupVHNotStarted = 93,  // the VirtualHere server did not start
    StartupNotElevated = 94,   // the process is not elevated
};

// StartupOk, or the start-up failure.
extern int startupStatus;
// Connection id of the current VirtualHere client connection, -1 when none.
extern int vhConnectionId;
// A VirtualHere client connection is current; reported as "VHClntConnected".
extern bool vhClntConnected;
// The device list as last logged; empty, and then no list is logged.
extern std::string lastDeviceListText;

} // namespace zon
