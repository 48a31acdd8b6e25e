/*
 * Defines the daemon's shared values, each starting at its no-failure, no-connection state.
 */
#include "app/daemon/DaemonState.h"

namespace zon {

int startupStatus = StartupOk;
int vhConnectionId = -1;
bool vhClntConnected = false;
std::string lastDeviceListText;

} // namespace zon
