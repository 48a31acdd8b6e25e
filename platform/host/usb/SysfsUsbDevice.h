// One USB device of the kernel's sysfs tree, read from its folder below the USB devices folder:
// the binary "descriptors" file (device descriptor, then every configuration as the device gave
// it), its texts and its driver link. Shared by the sysfs backend and the PnP entity records.
#pragma once

#include "platform/usb/UsbHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The service of a device whose active configuration has several interfaces and class 0 or 0xEF.
constexpr const char* compositeService = "usbccgp";

// A file's content; false when it cannot be read.
bool readSysfsFile(const std::string& path, std::string& content);
// A text attribute without its line break; none when the file is missing.
std::optional<std::string> sysfsText(const std::string& folder, const char* attribute);
// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> sysfsEntries(const std::string& folder);
// The name of the driver that the folder's "driver" link leads to; none without a driver.
std::optional<std::string> sysfsDriver(const std::string& folder);
// The folder above the one that `path` leads to (links resolved); empty when it cannot be found.
std::string sysfsParentFolder(const std::string& path);

// "usbN": the root hub of bus N (N answered in `bus`).
bool isRootHubName(const std::string& name, int* bus = nullptr);
// A device name ("1-2", "1-2.4"): no root hub and no interface ("1-2:1.0").
bool isDeviceName(const std::string& name);
// The device name on port `port` of hub `hub` ("usb1" port 2 is "1-2", "1-2" port 4 "1-2.4").
std::string portDeviceName(const std::string& hub, int port);

class SysfsUsbDevice {
public:
    // Reads the device `name` below `root`; false when it has no complete device descriptor.
    bool load(const std::string& root, const std::string& name);

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }
    const UsbDeviceDescriptor& descriptor() const { return descriptor_; }
    // The bytes of the device descriptor as the device gave them.
    std::vector<std::uint8_t> deviceDescriptorBytes() const;
    // The descriptors of configuration `index` (0 is the first); empty when there is none.
    std::vector<std::uint8_t> configuration(int index) const;
    // The configuration in use (bConfigurationValue), else the first.
    std::vector<std::uint8_t> activeConfiguration() const;
    bool composite() const;
    bool isHub() const { return descriptor_.deviceClass == 9; }

    std::optional<std::string> text(const char* attribute) const;
    // The driver service: "usbccgp" for a composite device, else the driver link's name.
    std::optional<std::string> service() const;
    // "USB\VID_046D&PID_C52B\1-2"
    std::string instanceId() const;
    // "USB\VID_046D&PID_C52B&REV_1201"
    std::string hardwareId() const;
    // "USB\VID_046D&PID_C52B&MI_01\1-2:1.1" for the interface folder `interfaceName`.
    std::string interfaceInstanceId(const std::string& interfaceName, int interfaceNumber) const;
    // The interface folders of the active configuration ("1-2:1.0", ...), with their numbers.
    std::vector<std::pair<std::string, int>> interfaces() const;

    // The string descriptor `index` in language `language` as the device would answer it: the
    // language list for index 0, else the text that the tree holds for that index (manufacturer,
    // product, serial number, configuration, interface) in UTF-16LE. None when there is none.
    std::optional<std::vector<std::uint8_t>> stringDescriptor(int index, int language) const;

private:
    struct Span {
        std::size_t offset;
        std::size_t length;
    };
    std::string name_;
    std::string folder_;
    std::string raw_;
    UsbDeviceDescriptor descriptor_;
    std::vector<Span> configurations_;
};

} // namespace platform
