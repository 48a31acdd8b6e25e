// The daemon thread's view of the device list that the VirtualHere server offers.
#pragma once

#include "common/virtualhere/VHUsbEntry.h"

#include <memory>
#include <string>

namespace zon {

class ZonMessage;

// Puts every listed device under "VHDevList" (pending requests that timed out go back to
// exported first), and logs the list when it differs from the one logged last.
void addDeviceList(ZonMessage& message);

bool hasDevice(const std::string& address);
// The listed entry with this address, or null; it stays listed.
VHUsbEntry* findDevice(const std::string& address);
// Unlinks the entry with this address and hands it over; null when none is listed.
std::unique_ptr<VHUsbEntry> removeDevice(const std::string& address);

} // namespace zon
