// The VirtualHere server's events as the event runs forward them (VH_SERVER_EVENT): devices
// announced, bound, released and unplugged, and client connections made and ended.
#pragma once

#include "app/daemon/DaemonEnvironment.h"

#include <cstdint>
#include <string>

namespace zon {

class ZonMessage;

// Acts on one event, pushes its status record and answers the reply; a missing key pushes its
// error record and changes nothing. `tunnelConnectTime` is the tick of the tunnel's last connect.
std::string handleServerEvent(const ZonMessage& message, std::int64_t tunnelConnectTime,
                              const DaemonEnvironment& environment);

} // namespace zon
