// The host's USB host controllers, hubs and ports, as the local USB enumeration asks for them.
// Every query stands for one Windows step (SetupAPI, or a hub or host-controller I/O control) and
// answers its parsed result; each can fail the way that step fails, so the caller can tell the
// failures apart. Texts that Windows answers in UTF-16 come as UTF-16LE bytes.
//
// On Windows the backend makes the SetupAPI calls and sends the I/O controls; on the Linux host it
// reads the kernel's sysfs tree (platform/host/usb/SysfsUsbHost.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// UTF-16LE text, as the Windows calls answer names and string descriptors.
using Utf16Bytes = std::vector<std::uint8_t>;
Utf16Bytes utf16leFromUtf8(const std::string& text);

// The prefix that makes a hub name into a device name that openDevice accepts.
constexpr const char* deviceNamespacePrefix = "\\\\.\\";

// How a query ended. Most Windows steps first learn the answer's length and then fetch it.
enum class UsbIo {
    Ok,
    Failed,        // the (first) request failed
    LengthInvalid, // the first request answered a length too small to hold any data
    NoMemory,      // no memory for the answer
    DataFailed,    // the request that fetches the data failed
};

// One member of the host-controller interface class.
enum class ControllerMember {
    Ok,
    NoMoreItems,     // SetupDiEnumDeviceInfo: the index is past the last controller
    InterfaceFailed, // SetupDiEnumDeviceInterfaces failed
    DetailFailed,    // SetupDiGetDeviceInterfaceDetail failed
    NoMemory,        // no memory for the interface detail
};

// USB_DEVICE_SPEED.
enum UsbSpeed : int { UsbLowSpeed = 0, UsbFullSpeed = 1, UsbHighSpeed = 2, UsbSuperSpeed = 3 };

// USB_CONNECTION_STATUS: 0 no device, 1 device connected, other values failures of the device.
enum UsbConnectionStatus : int { NoDeviceConnected = 0, DeviceConnected = 1 };

struct UsbDeviceDescriptor {
    std::uint16_t usbVersion = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t deviceVersion = 0;
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialNumberIndex = 0;
    std::uint8_t configurationCount = 0;
};

// The 18 bytes of a device descriptor; false when fewer are given.
bool parseDeviceDescriptor(const std::uint8_t* bytes, std::size_t count,
                           UsbDeviceDescriptor& descriptor);

// The hub driver's connection information of one port, in both its forms.
struct UsbPortConnection {
    int portIndex = 0;
    UsbDeviceDescriptor descriptor;
    bool deviceIsHub = false;
    int deviceAddress = 0;
    int connectionStatus = NoDeviceConnected;
};

// The extended form.
struct UsbConnectionInfo : UsbPortConnection {
    int speed = UsbFullSpeed;
};

// The older form, with a low-speed flag in place of the speed.
struct UsbConnectionInfoLegacy : UsbPortConnection {
    bool lowSpeed = false;
};

// Controller information of IOCTL_USB_USER_REQUEST, request 1.
struct HostControllerInfo {
    std::uint32_t pciVendorId = 0;
    std::uint32_t pciDeviceId = 0;
    std::uint32_t pciRevision = 0;
    std::uint32_t rootPorts = 0;
};

// The bytes ahead of the descriptor in a descriptor request's answer: the port and the setup
// packet (USB_DESCRIPTOR_REQUEST). descriptorFromConnection answers the descriptor without them.
constexpr std::size_t descriptorRequestHeaderSize = 12;

// A request for a descriptor of the device on a hub port (the setup packet's fields).
struct DescriptorRequest {
    std::uint16_t value = 0; // descriptor type in the high byte, index in the low byte
    std::uint16_t index = 0; // language id for string descriptors
    std::uint16_t length = 0;
};

constexpr std::uint8_t configurationDescriptorType = 2;
constexpr std::uint8_t stringDescriptorType = 3;

// An open host controller or hub. Closed when destroyed.
class UsbHandle {
public:
    explicit UsbHandle(std::string name) : name_(std::move(name)) {}
    virtual ~UsbHandle() = default;
    UsbHandle(const UsbHandle&) = delete;
    UsbHandle& operator=(const UsbHandle&) = delete;
    // The backend's name of the device (a path on Windows; "usb1", "1-2.3" on the Linux host).
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Registry properties of a device, by their SetupAPI codes.
enum DeviceRegistryProperty : int {
    DevicePropertyDeviceDesc = 0x00,
    DevicePropertyHardwareId = 0x01,
    DevicePropertyService = 0x04,
    DevicePropertyClass = 0x07,
    DevicePropertyDriver = 0x09,
};

// A SetupAPI set of present devices, its members by index.
class DeviceInfoSet {
public:
    virtual ~DeviceInfoSet() = default;
    // SetupDiEnumDeviceInfo: false past the last member.
    virtual bool hasDevice(int index) = 0;
    // A text property; none when the device has no such property.
    virtual std::optional<std::string> registryProperty(int index, DeviceRegistryProperty code) = 0;
    // The device instance id; none when it cannot be read.
    virtual std::optional<std::string> instanceId(int index) = 0;
};

class UsbHost {
public:
    virtual ~UsbHost() = default;

    // Member `index` of the present host controllers: its interface path.
    virtual ControllerMember hostControllerInterface(int index, std::string& interfacePath) = 0;
    // Opens a host controller's interface path or a hub's device name (deviceNamespacePrefix and
    // the hub name); null when it cannot be opened.
    virtual std::unique_ptr<UsbHandle> openDevice(const std::string& path) = 0;

    // Host controller queries.
    virtual UsbIo hcdDriverKeyName(const UsbHandle& controller, Utf16Bytes& name) = 0;
    virtual UsbIo hostControllerInfo(const UsbHandle& controller, HostControllerInfo& info) = 0;
    virtual UsbIo rootHubName(const UsbHandle& controller, Utf16Bytes& name) = 0;

    // Hub queries; ports count from 1.
    virtual UsbIo hubPortCount(const UsbHandle& hub, int& portCount) = 0;
    virtual UsbIo connectionInformationEx(const UsbHandle& hub, int port,
                                          UsbConnectionInfo& info) = 0;
    virtual UsbIo connectionInformation(const UsbHandle& hub, int port,
                                        UsbConnectionInfoLegacy& info) = 0;
    virtual UsbIo connectionDriverKeyName(const UsbHandle& hub, int port, Utf16Bytes& name) = 0;
    // The name of the hub on a port.
    virtual UsbIo connectionName(const UsbHandle& hub, int port, Utf16Bytes& name) = 0;
    // Up to `request.length` bytes of the descriptor that the device on the port answers.
    virtual UsbIo descriptorFromConnection(const UsbHandle& hub, int port,
                                           const DescriptorRequest& request,
                                           std::vector<std::uint8_t>& bytes) = 0;

    // The present devices of all classes; null when the set cannot be made.
    virtual std::unique_ptr<DeviceInfoSet> presentDevices() = 0;
};

// The backend of the enumeration: the one installed with setUsbHost, else systemUsbHost().
std::shared_ptr<UsbHost> usbHost();

// A new backend of the system: on Windows SetupAPI and the I/O controls, on the Linux host a
// sysfs backend at usbSysfsRoot() (the setting is read on every call).
std::shared_ptr<UsbHost> systemUsbHost();

// Test seam: makes usbHost() answer `host` (not owned); null returns to the system's backend.
void setUsbHost(UsbHost* host);

} // namespace platform
