/*
 * Writes, below base_, folders, attribute files and relative symlinks laid out like the kernel's
 * USB sysfs. addController makes a PCI device folder holding a root hub, and addDevice nests a
 * device in its hub's folder; both go through makeDevice. makeDevice records the name and folder
 * in folders_, links the device and each interface into root(), writes the descriptors blob and
 * attribute files, and links drivers. A hub must be added before any device on it, because folder
 * throws for names it has not recorded. Root hubs get devnum 1; other devices get 2, 3, ... in the
 * order they are added.
 */
#include "support/SysfsTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Little-endian, low byte first: 0x0200 is appended as 0x00 then 0x02.
void put16(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}

// Formats one int; hex("%04x\n", 0x1d6b) gives "1d6b\n".
std::string hex(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void writeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps the descriptor bytes unchanged, and trunc replaces any earlier content,
    // which write relies on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Reads the leading bus number: "usb3" gives 3, and "1-2.3" gives 1 because stoi stops at the
// first non-digit.
int busOf(const std::string& hub) {
    return hub.rfind("usb", 0) == 0 ? std::stoi(hub.substr(3)) : std::stoi(hub);
}

} // namespace

UsbDeviceModel UsbDeviceModel::hub(int vendorId, int productId, int ports) {
    UsbDeviceModel model;
    model.vendorId = vendorId;
    model.productId = productId;
    model.deviceClass = 9;
    model.product = "USB2.0 Hub";
    model.ports = ports;
    // Speed "480" also makes descriptors write 0x0200 in place of 0x0110.
    model.speed = "480";
    UsbInterfaceModel interface;
    interface.interfaceClass = 9;
    interface.driver = "hub";
    model.interfaces = {interface};
    return model;
}

// base_ is joined without a separator, so it must end in "/".
SysfsTree::SysfsTree(std::string base) : base_(std::move(base)) {
    fs::create_directories(base_ + "sys/bus/usb/devices");
    fs::create_directories(base_ + "sys/bus/usb/drivers");
    fs::create_directories(base_ + "sys/bus/pci/drivers");
}

std::string SysfsTree::root() const {
    return base_ + "sys/bus/usb/devices";
}

std::string SysfsTree::descriptors(const UsbDeviceModel& model) {
    int nextIndex = 1;
    // String indices go only to texts that are present, in the order asked; absent ones get 0.
    // With no manufacturer but a product and serial, product is 1 and serial is 2, then
    // configuration and the interface texts continue from 3.
    auto indexOf = [&nextIndex](const std::optional<std::string>& text) {
        return text ? nextIndex++ : 0;
    };
    std::string bytes;
    bytes += '\x12'; // device descriptor
    bytes += '\x01';
    // The two-byte field after the length and type depends only on whether speed is exactly "480".
    put16(bytes, model.speed == "480" ? 0x0200 : 0x0110);
    bytes += static_cast<char>(model.deviceClass);
    bytes += static_cast<char>(model.deviceSubClass);
    bytes += '\0';
    bytes += '\x40';
    put16(bytes, model.vendorId);
    put16(bytes, model.productId);
    put16(bytes, model.deviceVersion);
    bytes += static_cast<char>(indexOf(model.manufacturer));
    bytes += static_cast<char>(indexOf(model.product));
    bytes += static_cast<char>(indexOf(model.serial));
    bytes += '\x01';

    std::string config;
    // The configuration's index is taken before the loop, so it numbers ahead of the interface
    // texts, even though its descriptor is written after them.
    const int configIndex = indexOf(model.configuration);
    for (std::size_t i = 0; i < model.interfaces.size(); ++i) {
        const UsbInterfaceModel& interface = model.interfaces[i];
        config += '\x09'; // interface descriptor
        config += '\x04';
        // Interfaces are numbered by their position in model.interfaces, starting at 0.
        config += static_cast<char>(i);
        config += '\0';
        config += '\x01';
        config += static_cast<char>(interface.interfaceClass);
        config += static_cast<char>(interface.interfaceSubClass);
        config += static_cast<char>(interface.interfaceProtocol);
        config += static_cast<char>(indexOf(interface.text));
        config += '\x07'; // endpoint descriptor: interrupt in
        config += '\x05';
        // Each interface gets its own endpoint address: interface 0 gets 0x81 and interface 1 gets
        // 0x82.
        config += static_cast<char>(0x81 + i);
        config += '\x03';
        put16(config, 8);
        config += '\x0A';
    }
    bytes += '\x09'; // configuration descriptor
    bytes += '\x02';
    // The total length counts the 9-byte configuration header and 16 bytes per interface (9 + 7);
    // two interfaces give 9 + 32 = 41.
    put16(bytes, static_cast<int>(9 + config.size()));
    bytes += static_cast<char>(model.interfaces.size());
    bytes += '\x01';
    bytes += static_cast<char>(configIndex);
    bytes += '\xA0';
    bytes += '\x32';
    // The configuration header must come before the interface blocks, which were built first only
    // so their size is known.
    return bytes + config;
}

std::string SysfsTree::addController(int bus, int ports, std::optional<std::string> description) {
    // The PCI slot is 0x13 + bus: bus 1 gives "0000:00:14.0".
    const std::string pciName = "0000:00:" + hex("%02x", 0x13 + bus) + ".0";
    const std::string pci = base_ + "sys/devices/pci0000:00/" + pciName;
    fs::create_directories(pci);
    writeFile(pci + "/vendor", "0x8086\n");
    // The device file varies with the bus: bus 1 gives "0xa36e\n".
    writeFile(pci + "/device", hex("0x%04x\n", 0xa36d + bus));
    writeFile(pci + "/subsystem_vendor", "0x17aa\n");
    writeFile(pci + "/subsystem_device", "0x3102\n");
    writeFile(pci + "/revision", "0x10\n");
    writeFile(pci + "/class", "0x0c0330\n");
    driverLink(pci, "pci", "xhci_hcd");

    // The root hub's product is replaced by `description`, and a nullopt means no product file is
    // written; its serial is the PCI name, and its devnum is always 1.
    UsbDeviceModel model = UsbDeviceModel::hub(0x1d6b, 0x0002, ports);
    model.manufacturer = "Linux 6.1.0 xhci-hcd";
    model.product = description;
    model.serial = pciName;
    const std::string name = "usb" + std::to_string(bus);
    makeDevice(pci + "/" + name, name, model, bus, 1);
    return name;
}

std::string SysfsTree::addDevice(const std::string& hub, int port, const UsbDeviceModel& model) {
    // A device on a root hub is named bus-port ("usb1", port 2 gives "1-2"); on any other hub, the
    // port is appended with a dot ("1-2", port 3 gives "1-2.3").
    const std::string name = hub.rfind("usb", 0) == 0
                                 ? std::to_string(busOf(hub)) + "-" + std::to_string(port)
                                 : hub + "." + std::to_string(port);
    // folder throws for a hub that was never added; nextDevnum_ grows once per added device,
    // whatever its bus.
    makeDevice(folder(hub) + "/" + name, name, model, busOf(hub), nextDevnum_++);
    return name;
}

std::string SysfsTree::folder(const std::string& name) const {
    // Linear search in the order devices were added; the first matching name wins.
    for (const auto& [device, path] : folders_)
        if (device == name)
            return path;
    throw std::runtime_error("no device " + name);
}

void SysfsTree::write(const std::string& name, const std::string& attribute,
                      const std::string& content) const {
    // Goes through folder, so an unknown device name throws and no file is made.
    writeFile(folder(name) + "/" + attribute, content);
}

void SysfsTree::makeDevice(const std::string& path, const std::string& name,
                           const UsbDeviceModel& model, int bus, int devnum) {
    fs::create_directories(path);
    // The device is recorded before its files are written, so a later failure still leaves it
    // findable.
    folders_.emplace_back(name, path);
    // The link in root() carries the device's own name; create_symlink throws if that name is
    // already linked.
    link(root() + "/" + name, path);
    driverLink(path, "usb", "usb");
    writeFile(path + "/descriptors", descriptors(model));
    writeFile(path + "/idVendor", hex("%04x\n", model.vendorId));
    writeFile(path + "/idProduct", hex("%04x\n", model.productId));
    writeFile(path + "/bcdDevice", hex("%04x\n", model.deviceVersion));
    writeFile(path + "/bDeviceClass", hex("%02x\n", model.deviceClass));
    writeFile(path + "/bDeviceSubClass", hex("%02x\n", model.deviceSubClass));
    // "%2d" pads to two columns, so one interface is written as " 1\n".
    writeFile(path + "/bNumInterfaces", hex("%2d\n", static_cast<int>(model.interfaces.size())));
    writeFile(path + "/bConfigurationValue", "1\n");
    writeFile(path + "/busnum", std::to_string(bus) + "\n");
    writeFile(path + "/devnum", std::to_string(devnum) + "\n");
    writeFile(path + "/maxchild", std::to_string(model.ports) + "\n");
    writeFile(path + "/speed", model.speed + "\n");
    // Points at the model's optional texts so one loop writes a file only for each text that is
    // present.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"manufacturer", &model.manufacturer},
        {"product", &model.product},
        {"serial", &model.serial},
        {"configuration", &model.configuration}};
    for (const auto& [attribute, text] : texts)
        if (*text)
            writeFile(path + "/" + attribute, **text + "\n");

    // Interfaces of configuration 1; a root hub's is "N-0:1.0".
    const std::string interfaceBase = name.rfind("usb", 0) == 0 ? std::to_string(bus) + "-0" : name;
    for (std::size_t i = 0; i < model.interfaces.size(); ++i) {
        const UsbInterfaceModel& interface = model.interfaces[i];
        const std::string interfaceName = interfaceBase + ":1." + std::to_string(i);
        const std::string interfaceFolder = path + "/" + interfaceName;
        fs::create_directories(interfaceFolder);
        link(root() + "/" + interfaceName, interfaceFolder);
        writeFile(interfaceFolder + "/bInterfaceNumber", hex("%02x\n", static_cast<int>(i)));
        writeFile(interfaceFolder + "/bAlternateSetting", " 0\n");
        writeFile(interfaceFolder + "/bInterfaceClass", hex("%02x\n", interface.interfaceClass));
        if (interface.text)
            writeFile(interfaceFolder + "/interface", *interface.text + "\n");
        // An empty driver leaves the interface without a driver link.
        if (!interface.driver.empty())
            driverLink(interfaceFolder, "usb", interface.driver);
    }
}

// A relative link, as the kernel makes them.
void SysfsTree::link(const std::string& from, const std::string& target) const {
    // The target is made relative to the link's own folder: a link <base>sys/bus/usb/devices/1-2
    // to <base>sys/devices/pci0000:00/0000:00:14.0/usb1/1-2 reads
    // "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2".
    fs::create_symlink(fs::path(target).lexically_relative(fs::path(from).parent_path()), from);
}

void SysfsTree::driverLink(const std::string& folder, const std::string& bus,
                           const std::string& driver) const {
    // The driver folder is made on first use and shared by every device linked to that driver.
    const std::string target = base_ + "sys/bus/" + bus + "/drivers/" + driver;
    fs::create_directories(target);
    link(folder + "/driver", target);
}

} // namespace testsupport
