/*
 * Answers the UsbHost calls from the sysfs USB devices folder. A controller is found through its
 * root hubs, which are sorted by bus number. Handles carry only a folder name. Each port query
 * builds the child's name with portDeviceName and loads a fresh SysfsUsbDevice. presentDevices
 * instead builds a SysfsDeviceSet: it lists the controllers once, then every entry of the folder,
 * and loads and caches devices only when a property needs them.
 */
#include "platform/host/usb/SysfsUsbHost.h"

#include "platform/host/usb/SysfsUsbDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sys/stat.h>

namespace platform {

namespace {

// Keeps the text after the last '/' or '\', so either separator works. A path with neither comes
// back whole, and one ending in a separator gives an empty name, which openDevice rejects.
std::string baseName(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// stat follows links, so a link that leads to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing attribute gives 0, and so does text that strtoul cannot read. For example "1a2b" gives
// 0x1A2B.
std::uint32_t hexNumber(const std::optional<std::string>& text) {
    return text ? static_cast<std::uint32_t>(std::strtoul(text->c_str(), nullptr, 16)) : 0;
}

// Missing or non-numeric text gives 0.
int decimalNumber(const std::optional<std::string>& text) {
    return text ? std::atoi(text->c_str()) : 0;
}

// The root hubs in the order of their bus numbers.
std::vector<std::string> rootHubs(const std::string& root) {
    std::vector<std::pair<int, std::string>> hubs;
    for (const auto& name : sysfsEntries(root)) {
        int bus = 0;
        if (isRootHubName(name, &bus))
            hubs.emplace_back(bus, name);
    }
    std::sort(hubs.begin(), hubs.end());
    std::vector<std::string> names;
    for (auto& hub : hubs)
        names.push_back(std::move(hub.second));
    return names;
}

// Missing attributes print as zeros. Vendor "1234", device "5678" and revision "10" give
// "PCI\VEN_1234&DEV_5678&SUBSYS_00000000&REV_10". subsystem_device is printed before
// subsystem_vendor.
std::string pciIds(const std::string& folder) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X",
                  hexNumber(sysfsText(folder, "vendor")), hexNumber(sysfsText(folder, "device")),
                  hexNumber(sysfsText(folder, "subsystem_device")),
                  hexNumber(sysfsText(folder, "subsystem_vendor")),
                  hexNumber(sysfsText(folder, "revision")));
    return buffer;
}

// Only an allocation failure in the conversion becomes NoMemory; any other exception passes to the
// caller.
UsbIo nameAnswer(const std::string& text, Utf16Bytes& name) {
    try {
        name = utf16leFromUtf8(text);
    } catch (const std::bad_alloc&) {
        return UsbIo::NoMemory;
    }
    return UsbIo::Ok;
}

// The device on a port, when one is connected. Fails when the port's folder exists but holds no
// complete device descriptor.
UsbIo portDevice(const std::string& root, const UsbHandle& hub, int port, SysfsUsbDevice& device,
                 bool& connected) {
    // Whether a device is connected depends only on whether its folder exists. A folder whose
    // descriptor cannot be loaded therefore counts as Failed, not as an empty port.
    const std::string name = portDeviceName(hub.name(), port);
    connected = isFolder(root + "/" + name);
    if (!connected)
        return UsbIo::Ok;
    return device.load(root, name) ? UsbIo::Ok : UsbIo::Failed;
}

// The "speed" text is in Mb/s. "1.5" is low speed, "480" is high speed, and any value of 5000 or
// more (such as "10000") is super speed. Everything else, including "12" or a missing file, counts
// as full speed.
int speedOf(const SysfsUsbDevice& device) {
    const std::string speed = device.text("speed").value_or("");
    if (speed == "1.5")
        return UsbLowSpeed;
    if (speed == "480")
        return UsbHighSpeed;
    if (std::atoi(speed.c_str()) >= 5000)
        return UsbSuperSpeed;
    return UsbFullSpeed;
}

// A member of the set of present devices.
struct Member {
    enum Kind { Controller, RootHub, Device, Interface } kind;
    std::string name;
    std::string folder;
    // Only controllers set this field. A controller's description is taken from the "product" text
    // of this root hub.
    std::string rootHubFolder; // a controller's first root hub
};

class SysfsDeviceSet : public DeviceInfoSet {
public:
    // Controllers come first, one for each distinct parent folder. Two root hubs under the same
    // PCI device give one controller, tied to the hub with the lower bus number. After them comes
    // every folder entry in sorted order. Any name that is neither a root hub nor a device is
    // treated as an interface.
    explicit SysfsDeviceSet(std::string root) : root_(std::move(root)) {
        std::vector<std::string> controllers;
        for (const auto& hub : rootHubs(root_)) {
            const std::string parent = sysfsParentFolder(root_ + "/" + hub);
            if (parent.empty() ||
                std::find(controllers.begin(), controllers.end(), parent) != controllers.end())
                continue;
            controllers.push_back(parent);
            members_.push_back({Member::Controller, baseName(parent), parent, root_ + "/" + hub});
        }
        for (const auto& name : sysfsEntries(root_)) {
            const Member::Kind kind = isRootHubName(name)  ? Member::RootHub
                                      : isDeviceName(name) ? Member::Device
                                                           : Member::Interface;
            members_.push_back({kind, name, root_ + "/" + name, std::string()});
        }
    }

    // Indexes are fixed when the set is built; the set never rescans the folder.
    bool hasDevice(int index) override {
        return index >= 0 && static_cast<std::size_t>(index) < members_.size();
    }

    // The Driver property is the member's folder name, the same text that the driver-key-name
    // calls answer. Service comes from the composite rule for devices and from the driver link for
    // every other member.
    std::optional<std::string> registryProperty(int index, DeviceRegistryProperty code) override {
        if (!hasDevice(index))
            return std::nullopt;
        const Member& member = members_[static_cast<std::size_t>(index)];
        switch (code) {
        case DevicePropertyDriver:
            return member.name;
        case DevicePropertyClass:
            return std::string("USB");
        case DevicePropertyDeviceDesc:
            return description(member);
        case DevicePropertyHardwareId:
            return hardwareId(member);
        case DevicePropertyService:
            if (member.kind == Member::Device) {
                const SysfsUsbDevice* device = deviceOf(member.name);
                return device != nullptr ? device->service() : std::nullopt;
            }
            return sysfsDriver(member.folder);
        default:
            return std::nullopt;
        }
    }

    std::optional<std::string> instanceId(int index) override {
        if (!hasDevice(index))
            return std::nullopt;
        const Member& member = members_[static_cast<std::size_t>(index)];
        switch (member.kind) {
        case Member::Controller:
            // A controller's instance id is its PCI hardware id followed by "\" and the PCI folder
            // name.
            return pciIds(member.folder) + "\\" + member.name;
        case Member::RootHub:
            return "USB\\ROOT_HUB\\" + member.name;
        case Member::Device: {
            const SysfsUsbDevice* device = deviceOf(member.name);
            return device != nullptr ? std::optional<std::string>(device->instanceId())
                                     : std::nullopt;
        }
        case Member::Interface: {
            // An interface belongs to the device named before the ':', so "1-2:1.0" belongs to
            // "1-2".
            const SysfsUsbDevice* device = deviceOf(member.name.substr(0, member.name.find(':')));
            if (device == nullptr)
                return std::nullopt;
            return device->interfaceInstanceId(
                member.name,
                static_cast<int>(hexNumber(sysfsText(member.folder, "bInterfaceNumber"))));
        }
        }
        return std::nullopt;
    }

private:
    // Each name is loaded once and cached. A failed load is not cached, so it is tried again on
    // every call. The returned pointers stay valid because inserting into a std::map never moves
    // existing nodes.
    const SysfsUsbDevice* deviceOf(const std::string& name) {
        auto it = devices_.find(name);
        if (it == devices_.end()) {
            SysfsUsbDevice device;
            if (!device.load(root_, name))
                return nullptr;
            it = devices_.emplace(name, std::move(device)).first;
        }
        return &it->second;
    }

    std::optional<std::string> description(const Member& member) {
        switch (member.kind) {
        case Member::Controller:
            return sysfsText(member.rootHubFolder, "product");
        case Member::Interface:
            return sysfsText(member.folder, "interface");
        default:
            return sysfsText(member.folder, "product");
        }
    }

    // An interface's hardware id is its instance id with the last "\" part removed. For example
    // "USB\VID_046D&PID_C52B&MI_01\1-2:1.1" becomes "USB\VID_046D&PID_C52B&MI_01".
    std::optional<std::string> hardwareId(const Member& member) {
        if (member.kind == Member::Controller)
            return pciIds(member.folder);
        if (member.kind == Member::RootHub)
            return std::string("USB\\ROOT_HUB");
        const std::string deviceName = member.name.substr(0, member.name.find(':'));
        const SysfsUsbDevice* device = deviceOf(deviceName);
        if (device == nullptr)
            return std::nullopt;
        if (member.kind == Member::Device)
            return device->hardwareId();
        const std::string id = device->interfaceInstanceId(
            member.name, static_cast<int>(hexNumber(sysfsText(member.folder, "bInterfaceNumber"))));
        return id.substr(0, id.rfind('\\'));
    }

    std::string root_;
    std::vector<Member> members_;
    std::map<std::string, SysfsUsbDevice> devices_;
};

} // namespace

// An empty value counts the same as an unset one.
std::string usbSysfsRoot() {
    const char* root = std::getenv(usbRootVariable);
    return root != nullptr && *root != '\0' ? root : defaultUsbRoot;
}

// Rescans the folder on every call. The index counts root hubs, so a PCI device with two root hubs
// answers for two indexes. The path returned is the root hub's folder.
ControllerMember SysfsUsbHost::hostControllerInterface(int index, std::string& interfacePath) {
    const std::vector<std::string> hubs = rootHubs(root_);
    if (index < 0 || static_cast<std::size_t>(index) >= hubs.size())
        return ControllerMember::NoMoreItems;
    interfacePath = root_ + "/" + hubs[static_cast<std::size_t>(index)];
    return ControllerMember::Ok;
}

// Only the base name is kept, so any prefix is ignored. The handle is given only when that folder
// exists at the moment of the call.
std::unique_ptr<UsbHandle> SysfsUsbHost::openDevice(const std::string& path) {
    const std::string name = baseName(path);
    if (name.empty() || !isFolder(root_ + "/" + name))
        return nullptr;
    return std::make_unique<UsbHandle>(name);
}

// The controller handle names a root hub, and the answer is the name of its parent PCI folder.
// That matches the Driver property of the Controller member in SysfsDeviceSet.
UsbIo SysfsUsbHost::hcdDriverKeyName(const UsbHandle& controller, Utf16Bytes& name) {
    const std::string parent = sysfsParentFolder(root_ + "/" + controller.name());
    if (parent.empty())
        return UsbIo::Failed;
    return nameAnswer(baseName(parent), name);
}

// Only a missing parent folder fails; missing attributes give 0. The port count comes from the
// root hub's own "maxchild".
UsbIo SysfsUsbHost::hostControllerInfo(const UsbHandle& controller, HostControllerInfo& info) {
    const std::string hub = root_ + "/" + controller.name();
    const std::string parent = sysfsParentFolder(hub);
    if (parent.empty())
        return UsbIo::Failed;
    info.pciVendorId = hexNumber(sysfsText(parent, "vendor"));
    info.pciDeviceId = hexNumber(sysfsText(parent, "device"));
    info.pciRevision = hexNumber(sysfsText(parent, "revision"));
    info.rootPorts = static_cast<std::uint32_t>(decimalNumber(sysfsText(hub, "maxchild")));
    return UsbIo::Ok;
}

// The answer is the handle's own name, which openDevice accepts again.
UsbIo SysfsUsbHost::rootHubName(const UsbHandle& controller, Utf16Bytes& name) {
    if (!isRootHubName(controller.name()))
        return UsbIo::Failed;
    return nameAnswer(controller.name(), name);
}

// A missing "maxchild" fails, while unreadable text gives 0 ports.
UsbIo SysfsUsbHost::hubPortCount(const UsbHandle& hub, int& portCount) {
    const std::optional<std::string> count = sysfsText(root_ + "/" + hub.name(), "maxchild");
    if (!count)
        return UsbIo::Failed;
    portCount = std::atoi(count->c_str());
    return UsbIo::Ok;
}

UsbIo SysfsUsbHost::connectionInformationEx(const UsbHandle& hub, int port,
                                            UsbConnectionInfo& info) {
    SysfsUsbDevice device;
    bool connected = false;
    const UsbIo result = portDevice(root_, hub, port, device, connected);
    if (result != UsbIo::Ok)
        return result;
    // info is reset only after portDevice has succeeded. An empty port then returns Ok with only
    // portIndex set.
    info = UsbConnectionInfo();
    info.portIndex = port;
    if (!connected)
        return UsbIo::Ok;
    info.descriptor = device.descriptor();
    info.speed = speedOf(device);
    info.deviceIsHub = device.isHub();
    // "devnum" is decimal.
    info.deviceAddress = decimalNumber(device.text("devnum"));
    info.connectionStatus = DeviceConnected;
    return UsbIo::Ok;
}

UsbIo SysfsUsbHost::connectionInformation(const UsbHandle& hub, int port,
                                          UsbConnectionInfoLegacy& info) {
    UsbConnectionInfo extended;
    // The qualified call skips virtual dispatch, so this class's own version always runs.
    const UsbIo result = SysfsUsbHost::connectionInformationEx(hub, port, extended);
    if (result != UsbIo::Ok)
        return result;
    // Copies the part that both structures share, then derives lowSpeed from the speed.
    static_cast<UsbPortConnection&>(info) = extended;
    info.lowSpeed = extended.speed == UsbLowSpeed;
    return UsbIo::Ok;
}

// Only checks that the folder exists. The answer, such as "1-2", matches the Driver property of
// that Device member.
UsbIo SysfsUsbHost::connectionDriverKeyName(const UsbHandle& hub, int port, Utf16Bytes& name) {
    const std::string device = portDeviceName(hub.name(), port);
    if (!isFolder(root_ + "/" + device))
        return UsbIo::Failed;
    return nameAnswer(device, name);
}

// Answers only for hubs. The name returned, such as "1-2.4", works as a hub handle whose ports
// portDeviceName turns into "1-2.4.P".
UsbIo SysfsUsbHost::connectionName(const UsbHandle& hub, int port, Utf16Bytes& name) {
    SysfsUsbDevice device;
    if (!device.load(root_, portDeviceName(hub.name(), port)) || !device.isHub())
        return UsbIo::Failed;
    return nameAnswer(device.name(), name);
}

UsbIo SysfsUsbHost::descriptorFromConnection(const UsbHandle& hub, int port,
                                             const DescriptorRequest& request,
                                             std::vector<std::uint8_t>& bytes) {
    SysfsUsbDevice device;
    if (!device.load(root_, portDeviceName(hub.name(), port)))
        return UsbIo::Failed;
    // The high byte of wValue is the descriptor type and the low byte is the index, so 0x0200
    // gives type 2, index 0.
    const int type = request.value >> 8;
    const int index = request.value & 0xFF;
    std::optional<std::vector<std::uint8_t>> answer;
    // A device descriptor is given only for index 0. For a string descriptor, the request's index
    // field carries the language. Any other type gets no answer and fails.
    if (type == 1 && index == 0)
        answer = device.deviceDescriptorBytes();
    else if (type == configurationDescriptorType)
        answer = device.configuration(index);
    else if (type == stringDescriptorType)
        answer = device.stringDescriptor(index, request.index);
    // An empty answer also fails, for example a configuration index past the last one.
    if (!answer || answer->empty())
        return UsbIo::Failed;
    // The answer is cut to the requested length. A 9-byte configuration request gets just the
    // configuration header.
    if (answer->size() > request.length)
        answer->resize(request.length);
    bytes = std::move(*answer);
    return UsbIo::Ok;
}

// The root is read from the environment once, when the host is created.
std::shared_ptr<UsbHost> systemUsbHost() {
    return std::make_shared<SysfsUsbHost>(usbSysfsRoot());
}

// Each call builds a fresh set from the folder as it is now.
std::unique_ptr<DeviceInfoSet> SysfsUsbHost::presentDevices() {
    return std::make_unique<SysfsDeviceSet>(root_);
}

} // namespace platform
