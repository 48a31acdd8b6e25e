// Local USB enumeration: walks every USB host controller of this machine, its root hub, every
// port and every hub below it, and adds one entry per connected device that is not a hub to
// localUsbCache (common/virtualhere/VHGlobalUsbEntryList.h): vendor id, product id, class,
// subclass and a readable name, no address and no path. A pair of ids already in the cache is
// not added again.
//
// Every failure of a step is a debug line (on standard output while there is no logger); the
// naming details are trace lines. The walk runs on the calling thread and touches shared state
// only through localUsbCache's add.
#pragma once

#include "platform/usb/UsbHost.h"

#include <string>

namespace zon {

// Walks all host controllers through the host's USB backend (platform::usbHost()). False when a
// host controller could not be walked (the others are walked all the same); true otherwise,
// also for a machine without host controllers and when the walk ended early on a SetupAPI
// failure. Command mode's listUSB prints localUsbCache afterwards.
bool enumerateHostControllers();

// The steps of the walk.

// One open host controller: its driver key and properties, its controller information and its
// root hub, which is then walked. False when one of these cannot be had.
bool enumerateHostController(platform::UsbHost& host, const platform::UsbHandle& controller);

// Opens the hub (the first 256 characters of its name) and walks its ports.
void EnumerateHub(platform::UsbHost& host, const std::string& hubName);

// Ports 1 to `portCount` of an open hub: walks the hubs on them and adds the other connected
// devices to the cache.
void EnumerateHubPorts(platform::UsbHost& host, const platform::UsbHandle& hub, int portCount);

} // namespace zon
