#include "app/daemon/DaemonState.h"

namespace zon {

int startupStatus = 0;
int vhConnectionId = -1;
bool vhClntConnected = false;
std::string lastDeviceListText;

} // namespace zon
