// The SetupAPI properties of a device found by its driver key name.
#pragma once

#include "platform/usb/UsbHost.h"

#include <memory>
#include <optional>
#include <string>

namespace zon {

// Texts of one device; each may be absent, and an absent text counts as the empty text wherever
// it is compared or written.
struct DeviceProperties {
    std::optional<std::string> deviceId; // the device instance id
    std::optional<std::string> deviceDesc;
    std::optional<std::string> hardwareId;
    std::optional<std::string> service; // "usbccgp" for the composite-device driver
    std::optional<std::string> deviceClass;
};

// A device of a set of present devices; the set is released with it.
struct DeviceInfo {
    std::unique_ptr<platform::DeviceInfoSet> set;
    int index = -1;
};

// The present device whose driver key equals the first `length` characters of `name` (ignoring
// case). False when no device matches or the set cannot be made.
bool driverNameToDeviceInfo(platform::UsbHost& host, const std::string& name, std::size_t length,
                            DeviceInfo& info);

// The properties of the device with driver key `name` (up to 256 characters); none when no
// device has it. The description is read only when the instance id is, and the hardware id,
// service and class only when both are.
std::optional<DeviceProperties> driverNameToDeviceProperties(platform::UsbHost& host,
                                                             const std::string& name);

// One text property of a device; none when the device does not have it.
std::optional<std::string> getDeviceProperty(platform::DeviceInfoSet& set, int index,
                                             platform::DeviceRegistryProperty code);

} // namespace zon
