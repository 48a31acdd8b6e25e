/*
 * Implements the USB host interface over SetupAPI and the hub and host-controller driver requests.
 * hostControllerInterface walks the present host-controller interfaces for their paths, openDevice
 * opens a path as a WinUsbHandle, and every query method sends a DeviceIoControl request through
 * such a handle: controller key names and information, the root hub's name, a hub's port count,
 * and each port's connection information, names and descriptors. The controller set is built on
 * the first enumeration call and kept until the host is destroyed. presentDevices gives a separate
 * set of all present devices for reading registry properties and instance IDs.
 */
#include "platform/win/usb/WinUsbHost.h"

#include <windows.h>

#include <setupapi.h>

// The host-controller interface class is defined here, not taken from a library.
#include <initguid.h>

#include <usb.h>
#include <usbioctl.h>
#include <usbiodef.h>
#include <usbuser.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The sizes of the requests, as the hub and host-controller drivers take them.
static_assert(sizeof(USB_HCD_DRIVERKEY_NAME) == 6, "length and one character");
// The requests are sent with sizeof these structures, so each size is pinned here; a build with
// another packing fails to compile instead of sending requests of the wrong size.
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6, "length and one character");
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10, "port, length, one character");
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10, "port, length, one character");
static_assert(sizeof(USBUSER_CONTROLLER_INFO_0) == 40, "16-byte header, 24-byte answer");
static_assert(sizeof(USB_NODE_INFORMATION) == 76, "hub information");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == platform::descriptorRequestHeaderSize,
              "port and setup packet");

// The connection queries send room for this many pipe entries after the port information.
constexpr int openPipesRoom = 30;

// A connection query with room for the open pipes.
template <typename Info> struct ConnectionQuery {
    Info info;
    USB_PIPE_INFO pipes[openPipesRoom];
};
// Both forms have the same size, so each port query sends a 365-byte buffer.
static_assert(sizeof(ConnectionQuery<USB_NODE_CONNECTION_INFORMATION_EX>) == 365, "with 30 pipes");
static_assert(sizeof(ConnectionQuery<USB_NODE_CONNECTION_INFORMATION>) == 365, "with 30 pipes");

class WinUsbHandle : public UsbHandle {
public:
    WinUsbHandle(std::string name, HANDLE handle) : UsbHandle(std::move(name)), handle_(handle) {}
    // The handle is owned: it is closed when the object is destroyed.
    ~WinUsbHandle() override { ::CloseHandle(handle_); }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

// Every UsbHandle passed to these requests must be a WinUsbHandle made by openDevice; the static
// cast does not check this.
HANDLE handleOf(const UsbHandle& device) {
    return static_cast<const WinUsbHandle&>(device).handle();
}

// A METHOD_BUFFERED request whose buffer carries the question and receives the answer.
bool ioControl(const UsbHandle& device, DWORD code, void* buffer, std::size_t size,
               DWORD& returned) {
    // Zeroed first so that a failed call leaves no stale count.
    returned = 0;
    // The same buffer is passed as input and output, so the answer overwrites the question.
    return ::DeviceIoControl(handleOf(device), code, buffer, static_cast<DWORD>(size), buffer,
                             static_cast<DWORD>(size), &returned, nullptr) != FALSE;
}

// A zeroed buffer of `size` bytes; false when there is no memory for it.
bool allocate(std::vector<std::uint8_t>& buffer, std::size_t size) {
    // assign throws bad_alloc for a size that cannot be met, such as a huge length a driver
    // reports; that becomes false instead of an exception.
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A name query: the header (the port, when the query is for one, and the answer's length) with
// room for one character learns the length; a buffer of that length fetches the name, which
// follows the header.
UsbIo nameQuery(const UsbHandle& device, DWORD code, const ULONG* port, Utf16Bytes& name) {
    // With a port the layout is port, length, name; without one it is length, name. With a port
    // the length sits at byte 4, the name at byte 8, and the probe is 10 bytes.
    const std::size_t lengthAt = port != nullptr ? sizeof(ULONG) : 0;
    const std::size_t nameAt = lengthAt + sizeof(ULONG);
    std::uint8_t probe[2 * sizeof(ULONG) + sizeof(WCHAR)] = {};
    const std::size_t probeSize = nameAt + sizeof(WCHAR);
    if (port != nullptr)
        std::memcpy(probe, port, sizeof(ULONG));
    DWORD returned = 0;
    if (!ioControl(device, code, probe, probeSize, returned))
        return UsbIo::Failed;
    ULONG length = 0;
    std::memcpy(&length, probe + lengthAt, sizeof length);
    // The reported length covers the header as well; a length no bigger than the probe holds no
    // more than the probe did, so a 10-byte probe answered with 10 gives LengthInvalid.
    if (length <= probeSize)
        return UsbIo::LengthInvalid;
    std::vector<std::uint8_t> answer;
    if (!allocate(answer, length))
        return UsbIo::NoMemory;
    // The fresh buffer needs the port again for the second request.
    if (port != nullptr)
        std::memcpy(answer.data(), port, sizeof(ULONG));
    if (!ioControl(device, code, answer.data(), answer.size(), returned))
        return UsbIo::DataFailed;
    // The name is kept as the raw UTF-16 bytes from the end of the header to the reported length.
    name.assign(answer.begin() + static_cast<std::ptrdiff_t>(nameAt), answer.end());
    return UsbIo::Ok;
}

UsbDeviceDescriptor descriptorOf(const USB_DEVICE_DESCRIPTOR& d) {
    UsbDeviceDescriptor descriptor;
    descriptor.usbVersion = d.bcdUSB;
    descriptor.deviceClass = d.bDeviceClass;
    descriptor.deviceSubClass = d.bDeviceSubClass;
    descriptor.deviceProtocol = d.bDeviceProtocol;
    descriptor.maxPacketSize0 = d.bMaxPacketSize0;
    descriptor.vendorId = d.idVendor;
    descriptor.productId = d.idProduct;
    descriptor.deviceVersion = d.bcdDevice;
    descriptor.manufacturerIndex = d.iManufacturer;
    descriptor.productIndex = d.iProduct;
    descriptor.serialNumberIndex = d.iSerialNumber;
    descriptor.configurationCount = d.bNumConfigurations;
    return descriptor;
}

// The connection information of a port in either form; the fields both forms share.
template <typename Info>
bool connectionQuery(const UsbHandle& hub, DWORD code, int port, UsbPortConnection& connection,
                     Info& info) {
    // Zeroed so that only the port index is asked; every other field is answer.
    ConnectionQuery<Info> query = {};
    query.info.ConnectionIndex = static_cast<ULONG>(port);
    DWORD returned = 0;
    if (!ioControl(hub, code, &query, sizeof query, returned))
        return false;
    // Only the fixed part is copied out; the pipe entries are dropped.
    info = query.info;
    connection.portIndex = static_cast<int>(info.ConnectionIndex);
    connection.descriptor = descriptorOf(info.DeviceDescriptor);
    // The portIndex comes from the answer, not from the argument.
    connection.deviceIsHub = info.DeviceIsHub != FALSE;
    connection.deviceAddress = info.DeviceAddress;
    connection.connectionStatus = static_cast<int>(info.ConnectionStatus);
    return true;
}

// A SetupAPI device set, destroyed with its owner.
class DeviceList {
public:
    explicit DeviceList(HDEVINFO set) : set_(set) {}
    ~DeviceList() {
        if (valid())
            ::SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// The text of a buffer up to its first terminator.
std::string textOf(const std::vector<char>& buffer) {
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

// The present devices of all classes.
class WinDeviceInfoSet : public DeviceInfoSet {
public:
    explicit WinDeviceInfoSet(HDEVINFO set) : list_(set) {}

    bool hasDevice(int index) override {
        SP_DEVINFO_DATA data;
        // Each call enumerates the member again, so an index past the end gives false.
        return member(index, data);
    }

    std::optional<std::string> registryProperty(int index, DeviceRegistryProperty code) override {
        SP_DEVINFO_DATA data;
        if (!member(index, data))
            return std::nullopt;
        DWORD size = 0;
        // The first call only asks for the size; success with no buffer, any other error, or a
        // zero size all give no value.
        if (::SetupDiGetDeviceRegistryPropertyA(list_.get(), &data, static_cast<DWORD>(code),
                                                nullptr, nullptr, 0, &size) ||
            ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
            return std::nullopt;
        // The buffer is zeroed, so a value stored without a terminator still ends inside it.
        std::vector<char> buffer(size, '\0');
        if (!::SetupDiGetDeviceRegistryPropertyA(list_.get(), &data, static_cast<DWORD>(code),
                                                 nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                                 size, nullptr))
            return std::nullopt;
        // The first text of a list (REG_MULTI_SZ) and a text without its terminator alike.
        return textOf(buffer);
    }

    std::optional<std::string> instanceId(int index) override {
        SP_DEVINFO_DATA data;
        if (!member(index, data))
            return std::nullopt;
        DWORD required = 0;
        ::SetupDiGetDeviceInstanceIdA(list_.get(), &data, nullptr, 0, &required);
        // One more byte than required, so the text always ends in a zero.
        std::vector<char> buffer(required + 1, '\0');
        if (!::SetupDiGetDeviceInstanceIdA(list_.get(), &data, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), nullptr))
            return std::nullopt;
        return textOf(buffer);
    }

private:
    bool member(int index, SP_DEVINFO_DATA& data) {
        data = {};
        data.cbSize = sizeof data;
        // A negative index is refused before SetupAPI is called.
        return index >= 0 &&
               ::SetupDiEnumDeviceInfo(list_.get(), static_cast<DWORD>(index), &data) != FALSE;
    }

    DeviceList list_;
};

} // namespace

WinUsbHost::WinUsbHost() : controllers_(INVALID_HANDLE_VALUE) {}

WinUsbHost::~WinUsbHost() {
    if (controllers_ != INVALID_HANDLE_VALUE)
        ::SetupDiDestroyDeviceInfoList(controllers_);
}

ControllerMember WinUsbHost::hostControllerInterface(int index, std::string& interfacePath) {
    // The controller set is made once; a failure to make it is not retried, and every later call
    // reports no more items.
    if (!controllersMade_) {
        controllers_ = ::SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr,
                                              nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        controllersMade_ = true;
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    // A negative index, a missing set, or an index past the last device all read as the end of the
    // list.
    if (index < 0 || controllers_ == INVALID_HANDLE_VALUE ||
        !::SetupDiEnumDeviceInfo(controllers_, static_cast<DWORD>(index), &device))
        return ControllerMember::NoMoreItems;
    SP_DEVICE_INTERFACE_DATA member = {};
    member.cbSize = sizeof member;
    // The same index picks the interface, counted over all host-controller interfaces in the set.
    if (!::SetupDiEnumDeviceInterfaces(controllers_, nullptr,
                                       &GUID_DEVINTERFACE_USB_HOST_CONTROLLER,
                                       static_cast<DWORD>(index), &member))
        return ControllerMember::InterfaceFailed;
    DWORD required = 0;
    ::SetupDiGetDeviceInterfaceDetailA(controllers_, &member, nullptr, 0, &required, nullptr);
    // A required size too small to hold the fixed structure counts as a failed size query.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return ControllerMember::DetailFailed;
    std::vector<std::uint8_t> buffer;
    if (!allocate(buffer, required))
        return ControllerMember::NoMemory;
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // cbSize must be the fixed structure's size, not the buffer's, for SetupAPI to accept the
    // detail buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!::SetupDiGetDeviceInterfaceDetailA(controllers_, &member, detail, required, nullptr,
                                            nullptr))
        return ControllerMember::DetailFailed;
    const char* path = detail->DevicePath;
    // The path is read no further than the buffer's end, even without a terminator.
    const std::size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    interfacePath.assign(path, std::find(path, path + room, '\0'));
    return ControllerMember::Ok;
}

std::unique_ptr<UsbHandle> WinUsbHost::openDevice(const std::string& path) {
    // The device is opened for writing and shares write access with others; any failure gives
    // null.
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WinUsbHandle>(path, handle);
}

UsbIo WinUsbHost::hcdDriverKeyName(const UsbHandle& controller, Utf16Bytes& name) {
    return nameQuery(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, nullptr, name);
}

UsbIo WinUsbHost::hostControllerInfo(const UsbHandle& controller, HostControllerInfo& info) {
    USBUSER_CONTROLLER_INFO_0 request = {};
    request.Header.UsbUserRequest = USBUSER_GET_CONTROLLER_INFO_0;
    // The header's length is the whole request, header and answer together.
    request.Header.RequestBufferLength = sizeof request;
    DWORD returned = 0;
    if (!ioControl(controller, IOCTL_USB_USER_REQUEST, &request, sizeof request, returned))
        return UsbIo::Failed;
    info.pciVendorId = request.Info0.PciVendorId;
    info.pciDeviceId = request.Info0.PciDeviceId;
    info.pciRevision = request.Info0.PciRevision;
    info.rootPorts = request.Info0.NumberOfRootPorts;
    return UsbIo::Ok;
}

UsbIo WinUsbHost::rootHubName(const UsbHandle& controller, Utf16Bytes& name) {
    return nameQuery(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, name);
}

UsbIo WinUsbHost::hubPortCount(const UsbHandle& hub, int& portCount) {
    USB_NODE_INFORMATION node = {};
    DWORD returned = 0;
    if (!ioControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, returned))
        return UsbIo::Failed;
    // Only the port count is taken from the hub descriptor in the answer.
    portCount = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
    return UsbIo::Ok;
}

UsbIo WinUsbHost::connectionInformationEx(const UsbHandle& hub, int port, UsbConnectionInfo& info) {
    USB_NODE_CONNECTION_INFORMATION_EX answer;
    // Reset first, so a failed query leaves the information at its defaults.
    info = UsbConnectionInfo();
    if (!connectionQuery(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, port, info, answer))
        return UsbIo::Failed;
    info.speed = answer.Speed;
    return UsbIo::Ok;
}

UsbIo WinUsbHost::connectionInformation(const UsbHandle& hub, int port,
                                        UsbConnectionInfoLegacy& info) {
    USB_NODE_CONNECTION_INFORMATION answer;
    info = UsbConnectionInfoLegacy();
    if (!connectionQuery(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, port, info, answer))
        return UsbIo::Failed;
    info.lowSpeed = answer.LowSpeed != FALSE;
    return UsbIo::Ok;
}

UsbIo WinUsbHost::connectionDriverKeyName(const UsbHandle& hub, int port, Utf16Bytes& name) {
    // The port goes into the request as a ULONG, which nameQuery copies in front of the length.
    const ULONG index = static_cast<ULONG>(port);
    return nameQuery(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &index, name);
}

UsbIo WinUsbHost::connectionName(const UsbHandle& hub, int port, Utf16Bytes& name) {
    const ULONG index = static_cast<ULONG>(port);
    return nameQuery(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &index, name);
}

UsbIo WinUsbHost::descriptorFromConnection(const UsbHandle& hub, int port,
                                           const DescriptorRequest& request,
                                           std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> buffer;
    // The buffer holds the request header followed by room for the requested number of descriptor
    // bytes.
    if (!allocate(buffer, sizeof(USB_DESCRIPTOR_REQUEST) + request.length))
        return UsbIo::NoMemory;
    USB_DESCRIPTOR_REQUEST head = {};
    head.ConnectionIndex = static_cast<ULONG>(port);
    head.SetupPacket.bmRequest = 0x80; // device to host, standard, device
    head.SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    head.SetupPacket.wValue = request.value;
    head.SetupPacket.wIndex = request.index;
    head.SetupPacket.wLength = request.length;
    std::memcpy(buffer.data(), &head, sizeof head);
    DWORD returned = 0;
    if (!ioControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(), buffer.size(),
                   returned))
        return UsbIo::Failed;
    // The descriptor follows the request; an answer that does not reach it holds none.
    const std::size_t end = std::min<std::size_t>(returned, buffer.size());
    // With a header of H bytes, returned of H + 18 gives 18 descriptor bytes, and returned below H
    // gives none.
    bytes.assign(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(end, sizeof head)),
                 buffer.begin() + static_cast<std::ptrdiff_t>(end));
    return UsbIo::Ok;
}

std::shared_ptr<UsbHost> systemUsbHost() {
    // Each call makes a new host with its own controller set; no state is shared between hosts.
    return std::make_shared<WinUsbHost>();
}

std::unique_ptr<DeviceInfoSet> WinUsbHost::presentDevices() {
    // Every present device of every class, listed as devices rather than interfaces.
    const HDEVINFO set =
        ::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WinDeviceInfoSet>(set);
}

} // namespace platform
