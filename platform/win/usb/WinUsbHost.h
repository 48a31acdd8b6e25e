// The USB backend of Windows: SetupAPI's set of present host controllers, the controllers and
// hubs opened by their device paths, and the host-controller and hub I/O controls.
#pragma once

#include "platform/usb/UsbHost.h"

namespace platform {

class WinUsbHost : public UsbHost {
public:
    WinUsbHost();
    ~WinUsbHost() override;
    WinUsbHost(const WinUsbHost&) = delete;
    WinUsbHost& operator=(const WinUsbHost&) = delete;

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
    // The SetupAPI set of the host-controller interface class, made on first use.
    void* controllers_;
    bool controllersMade_ = false;
};

} // namespace platform
