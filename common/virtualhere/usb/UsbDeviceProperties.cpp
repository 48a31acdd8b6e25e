/*
 * Finds a present device by its driver key and reads its SetupAPI text properties.
 * driverNameToDeviceInfo walks the present-device set from index 0 until hasDevice answers false.
 * It compares each Driver property ignoring case and, on the first match, hands the set to
 * DeviceInfo so the properties can be read by index afterwards. Without a match the set is
 * released on return.
 */
#include "common/virtualhere/usb/UsbDeviceProperties.h"

#include <algorithm>
#include <cctype>

namespace zon {

namespace {

constexpr std::size_t maxDriverNameLength = 256;

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // Comparing sizes first keeps std::equal from reading past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool driverNameToDeviceInfo(platform::UsbHost& host, const std::string& name, std::size_t length,
                            DeviceInfo& info) {
    const std::string wanted = name.substr(0, length);
    std::unique_ptr<platform::DeviceInfoSet> set = host.presentDevices();
    // Without a set the answer is false and `info` stays untouched.
    if (!set)
        return false;
    for (int index = 0; set->hasDevice(index); ++index) {
        const auto driver = getDeviceProperty(*set, index, platform::DevicePropertyDriver);
        // A device without a Driver property is skipped; the first match wins.
        if (driver && equalIgnoringCase(*driver, wanted)) {
            info.set = std::move(set);
            info.index = index;
            return true;
        }
    }
    return false;
}

std::optional<DeviceProperties> driverNameToDeviceProperties(platform::UsbHost& host,
                                                             const std::string& name) {
    const std::size_t length = std::min(name.size(), maxDriverNameLength);
    DeviceInfo info;
    if (!driverNameToDeviceInfo(host, name, length, info))
        return std::nullopt;
    DeviceProperties properties;
    // A missing instance id still answers properties, with every text absent, rather than none.
    properties.deviceId = info.set->instanceId(info.index);
    if (properties.deviceId)
        properties.deviceDesc =
            getDeviceProperty(*info.set, info.index, platform::DevicePropertyDeviceDesc);
    if (properties.deviceDesc) {
        properties.hardwareId =
            getDeviceProperty(*info.set, info.index, platform::DevicePropertyHardwareId);
        properties.service =
            getDeviceProperty(*info.set, info.index, platform::DevicePropertyService);
        properties.deviceClass =
            getDeviceProperty(*info.set, info.index, platform::DevicePropertyClass);
    }
    return properties;
}

std::optional<std::string> getDeviceProperty(platform::DeviceInfoSet& set, int index,
                                             platform::DeviceRegistryProperty code) {
    return set.registryProperty(index, code);
}

} // namespace zon
