// The USB backend over the kernel's sysfs tree. Each root hub "usbN" stands for a host controller
// (its parent folder, the PCI device, gives the controller's ids), "maxchild" is a hub's port
// count, the device on port P of hub H is the folder "N-P" (root hub usbN) or "H.P", and the
// binary "descriptors" file holds the device and configuration descriptors. The texts
// "manufacturer", "product", "serial", "configuration" and each interface's "interface" are the
// string descriptors of the one language 0x0409. Driver key names are the folder names.
//
// Settings of the host layer (environment variables):
//   MORVIK_HOST_USB_ROOT  the sysfs folder of the USB devices; default "/sys/bus/usb/devices".
//                         A missing folder means a machine without USB host controllers.
#pragma once

#include "platform/usb/UsbHost.h"

#include <string>

namespace platform {

constexpr const char* usbRootVariable = "MORVIK_HOST_USB_ROOT";
constexpr const char* defaultUsbRoot = "/sys/bus/usb/devices";

// The USB devices folder: MORVIK_HOST_USB_ROOT when set and not empty, else the default.
std::string usbSysfsRoot();

class SysfsUsbHost : public UsbHost {
public:
    // `root`: the USB devices folder ("/sys/bus/usb/devices").
    explicit SysfsUsbHost(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }

    ControllerMember hostControllerInterface(int index, std::string& interfacePath) override;
    std::unique_ptr<UsbHandle> openDevice(const std::string& path) override;
    UsbIo hcdDriverKeyName(const UsbHandle& controller, Utf16Bytes& name) override;
    UsbIo hostControllerInfo(const UsbHandle& controller, HostControllerInfo& info) override;
    UsbIo rootHubName(const UsbHandle& controller, Utf16Bytes& name) override;
    UsbIo hubPortCount(const UsbHandle& hub, int& portCount) override;
    UsbIo connectionInformationEx(const UsbHandle& hub, int port, UsbConnectionInfo& info) override;
    UsbIo connectionInformation(const UsbHandle& hub, int port,
                                UsbConnectionInfoLegacy& info) override;
    UsbIo connectionDriverKeyName(const UsbHandle& hub, int port, Utf16Bytes& name) override;
    UsbIo connectionName(const UsbHandle& hub, int port, Utf16Bytes& name) override;
    UsbIo descriptorFromConnection(const UsbHandle& hub, int port, const DescriptorRequest& request,
                                   std::vector<std::uint8_t>& bytes) override;
    std::unique_ptr<DeviceInfoSet> presentDevices() override;

private:
    std::string root_;
};

} // namespace platform
