// Naming a device found by the local USB enumeration and adding it to localUsbCache.
#pragma once

#include "common/virtualhere/usb/UsbDescriptors.h"
#include "common/virtualhere/usb/UsbDeviceProperties.h"
#include "platform/usb/UsbHost.h"

#include <optional>

namespace zon {

// Names a connected device that is not a hub and adds it to localUsbCache; an entry refused
// because the cache holds its ids already is destroyed. A device that gives both a manufacturer
// and a product text (first language) is named by them, joined with a blank, or by the one text
// when both are one (the same string index, or the same text); any other device is named by
// wmiDeviceName. The details are traced.
void cacheLocalUsbDevice(const platform::UsbConnectionInfo& connection,
                         const DeviceProperties& properties,
                         const std::optional<StringDescriptorList>& strings);

} // namespace zon
