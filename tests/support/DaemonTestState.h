// Puts the daemon's process-wide state back to its start: no devices, no status records, no
// client connection, a clean start-up.
#pragma once

#include "app/daemon/DaemonState.h"
#include "app/daemon/StatusRecords.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "common/virtualhere/VHUsbEntry.h"
#include "runtime/ZonMessage.h"

namespace testsupport {

inline void resetDaemonState() {
    zon::VHUsbEntries disconnected, released, bound;
    zon::VHGlobalUsbEntryList::loadList(zon::ZonMessage(R"({"type":325,"VHDevList":[]})"),
                                        disconnected, released, bound, {});
    zon::statusQueue.clear();
    zon::startupStatus = 0;
    zon::vhConnectionId = -1;
    zon::vhClntConnected = false;
    zon::lastDeviceListText.clear();
    zon::onVHClientDisconnected(false);
}

} // namespace testsupport
