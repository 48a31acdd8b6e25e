// Builds USB device trees laid out as the kernel's sysfs lays them out, below a base folder:
//   <base>sys/devices/pci0000:00/0000:00:<slot>.0/usbN/N-P/N-P.Q/...   the devices, nested
//   <base>sys/devices/.../N-P/N-P:1.I/                                  their interfaces
//   <base>sys/bus/usb/devices/<name> -> ../../../devices/...            links to all of them
//   <base>sys/bus/usb/drivers/<driver>/, <base>sys/bus/pci/drivers/...  targets of "driver" links
// Each device holds the binary "descriptors" file (device descriptor, then the configuration
// with its interface and endpoint descriptors) and the kernel's attribute files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct UsbInterfaceModel {
    int interfaceClass = 3; // HID
    int interfaceSubClass = 0;
    int interfaceProtocol = 0;
    std::string driver = "usbhid"; // empty: no driver bound
    std::optional<std::string> text;
};

struct UsbDeviceModel {
    int vendorId = 0;
    int productId = 0;
    int deviceClass = 0;
    int deviceSubClass = 0;
    int deviceVersion = 0x0100;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    std::optional<std::string> configuration;
    std::vector<UsbInterfaceModel> interfaces{UsbInterfaceModel()};
    int ports = 0; // a hub's ports
    std::string speed = "12";

    // A hub (class 9, one hub interface) with `ports` ports.
    static UsbDeviceModel hub(int vendorId, int productId, int ports);
};

class SysfsTree {
public:
    // `base`: an existing folder ending in "/".
    explicit SysfsTree(std::string base);

    // The USB devices folder, <base>sys/bus/usb/devices.
    std::string root() const;

    // A PCI host controller (slot `bus` + 0x13) with the root hub "usb<bus>" of `ports` ports;
    // `description` is the root hub's product text (none: no such file). Answers "usb<bus>".
    std::string addController(int bus, int ports,
                              std::optional<std::string> description = "xHCI Host Controller");
    // A device on port `port` of hub `hub` ("usb1", "1-2"); answers its name ("1-2", "1-2.3").
    std::string addDevice(const std::string& hub, int port, const UsbDeviceModel& model);

    // The folder of a device.
    std::string folder(const std::string& name) const;
    // Writes (replaces) an attribute file of a device, "descriptors" included.
    void write(const std::string& name, const std::string& attribute,
               const std::string& content) const;

    // The "descriptors" file of a model.
    static std::string descriptors(const UsbDeviceModel& model);

private:
    void makeDevice(const std::string& folder, const std::string& name, const UsbDeviceModel& model,
                    int bus, int devnum);
    void link(const std::string& from, const std::string& target) const;
    void driverLink(const std::string& folder, const std::string& bus,
                    const std::string& driver) const;

    std::string base_;
    std::vector<std::pair<std::string, std::string>> folders_; // device name, folder
    int nextDevnum_ = 2;
};

} // namespace testsupport
