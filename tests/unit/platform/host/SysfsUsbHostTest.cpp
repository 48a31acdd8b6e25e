/*
 * Tests SysfsUsbHost and sysfsPnpEntities against a fake sysfs tree that SysfsTree writes into a
 * temporary folder. Controllers are added first, then devices under a parent name and port number.
 * Each test reads the tree back through the host's calls and compares the answers with the model.
 * The calls cover controller enumeration, opening by path or by deviceNamespacePrefix plus a name,
 * hub and port queries, descriptor reads and the device info set. The PnP fixture parser is
 * checked on its own at the end.
 */
#include "platform/host/usb/SysfsUsbHost.h"
#include "platform/host/usb/PnpEntities.h"
#include "support/SysfsTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::UsbDeviceModel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A two-interface device model. Only the second interface has a text and a driver, and the speed
// "1.5" comes back from the host as low speed.
UsbDeviceModel receiver() {
    UsbDeviceModel model;
    model.vendorId = 0x046d;
    model.productId = 0xc52b;
    model.manufacturer = "Logitech";
    model.product = "USB Receiver";
    model.configuration = "Default";
    model.interfaces.resize(2);
    model.interfaces[1].text = "Receiver Mouse";
    model.interfaces[1].driver = "usbhid";
    model.speed = "1.5";
    return model;
}

// Members are built in declaration order. The folder exists before the tree writes into it, and
// the tree's root is known before the host is pointed at it; reordering them would use a member
// not yet built.
struct Tree {
    testsupport::TempDir dir;
    testsupport::SysfsTree tree{dir.path()};
    SysfsUsbHost host{tree.root()};
};

// Keeps the low byte of each two-byte unit (low byte first), which rebuilds ASCII names such as
// "usb1" and drops anything wider.
std::string text(const Utf16Bytes& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        out += static_cast<char>(bytes[i]);
    return out;
}

// The member of a set whose driver key is `name`.
int member(DeviceInfoSet& set, const std::string& name) {
    // Walks the indices until hasDevice reports false, and returns -1 when no member has that
    // driver key.
    for (int i = 0; set.hasDevice(i); ++i)
        if (set.registryProperty(i, DevicePropertyDriver) == name)
            return i;
    return -1;
}

} // namespace

TEST(SysfsUsbHost, HostControllersAreTheRootHubsInBusOrder) {
    Tree t;
    t.tree.addController(10, 1);
    t.tree.addController(2, 1);
    t.tree.addController(1, 3);
    std::vector<std::string> names;
    std::string path;
    // Enumeration stops at the first index that is not Ok. Buses 10, 2 and 1 come back as usb1,
    // usb2, usb10, so the order is numeric by bus, not by text or by order of insertion.
    for (int i = 0; t.host.hostControllerInterface(i, path) == ControllerMember::Ok; ++i)
        names.push_back(path.substr(path.rfind('/') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"usb1", "usb2", "usb10"}));

    auto controller = t.host.openDevice(t.tree.root() + "/usb1");
    ASSERT_TRUE(controller);
    Utf16Bytes name;
    ASSERT_EQ(t.host.hcdDriverKeyName(*controller, name), UsbIo::Ok);
    EXPECT_EQ(text(name), "0000:00:14.0");
    ASSERT_EQ(t.host.rootHubName(*controller, name), UsbIo::Ok);
    EXPECT_EQ(text(name), "usb1");
    HostControllerInfo info;
    ASSERT_EQ(t.host.hostControllerInfo(*controller, info), UsbIo::Ok);
    EXPECT_EQ(info.pciVendorId, 0x8086u);
    // Three root ports, as passed to addController(1, 3).
    EXPECT_EQ(info.rootPorts, 3u);

    auto set = t.host.presentDevices();
    const int pci = member(*set, "0000:00:14.0");
    ASSERT_GE(pci, 0);
    EXPECT_EQ(set->instanceId(pci), "PCI\\VEN_8086&DEV_A36E&SUBSYS_310217AA&REV_10\\0000:00:14.0");
    EXPECT_EQ(set->registryProperty(pci, DevicePropertyDeviceDesc), "xHCI Host Controller");
    EXPECT_EQ(set->registryProperty(pci, DevicePropertyService), "xhci_hcd");

    // A root folder that does not exist yields no controller at index 0, and no device can be
    // opened.
    SysfsUsbHost missing(t.dir.path() + "none");
    EXPECT_EQ(missing.hostControllerInterface(0, path), ControllerMember::NoMoreItems);
    EXPECT_FALSE(missing.openDevice(t.tree.root() + "/usb1"));
}

TEST(SysfsUsbHost, PortsAndTheirConnections) {
    Tree t;
    t.tree.addController(1, 3);
    // A four-port hub on root port 1 is named 1-1, and the receiver on its port 4 becomes 1-1.4.
    const std::string hub = t.tree.addDevice("usb1", 1, UsbDeviceModel::hub(0x05e3, 0x0608, 4));
    t.tree.addDevice(hub, 4, receiver());
    auto root = t.host.openDevice(std::string(deviceNamespacePrefix) + "usb1");
    auto external = t.host.openDevice(std::string(deviceNamespacePrefix) + "1-1");
    ASSERT_TRUE(root && external);

    int ports = 0;
    ASSERT_EQ(t.host.hubPortCount(*external, ports), UsbIo::Ok);
    EXPECT_EQ(ports, 4);

    UsbConnectionInfo info;
    ASSERT_EQ(t.host.connectionInformationEx(*root, 1, info), UsbIo::Ok);
    EXPECT_EQ(info.connectionStatus, DeviceConnected);
    EXPECT_TRUE(info.deviceIsHub);
    EXPECT_EQ(info.speed, UsbHighSpeed);
    Utf16Bytes name;
    ASSERT_EQ(t.host.connectionName(*root, 1, name), UsbIo::Ok);
    EXPECT_EQ(text(name), "1-1");

    // An empty port still answers Ok with its index filled in, but it has no driver key to give.
    ASSERT_EQ(t.host.connectionInformationEx(*root, 2, info), UsbIo::Ok);
    EXPECT_EQ(info.connectionStatus, NoDeviceConnected);
    EXPECT_EQ(info.portIndex, 2);
    EXPECT_EQ(t.host.connectionDriverKeyName(*root, 2, name), UsbIo::Failed);

    UsbConnectionInfoLegacy legacy;
    ASSERT_EQ(t.host.connectionInformation(*external, 4, legacy), UsbIo::Ok);
    EXPECT_EQ(legacy.connectionStatus, DeviceConnected);
    // The receiver's speed "1.5" shows up as the low-speed flag in the legacy record.
    EXPECT_TRUE(legacy.lowSpeed);
    EXPECT_FALSE(legacy.deviceIsHub);
    EXPECT_EQ(legacy.descriptor.vendorId, 0x046d);
    EXPECT_EQ(legacy.descriptor.productId, 0xc52b);
    EXPECT_EQ(legacy.descriptor.manufacturerIndex, 1);
    ASSERT_EQ(t.host.connectionDriverKeyName(*external, 4, name), UsbIo::Ok);
    EXPECT_EQ(text(name), "1-1.4");
    // connectionName names only hubs, so it fails for the receiver.
    EXPECT_EQ(t.host.connectionName(*external, 4, name), UsbIo::Failed); // no hub

    // A device whose descriptors cannot be read cannot be asked for its connection.
    t.tree.write("1-1.4", "descriptors", "\x12\x01");
    // Two bytes cannot hold a whole device descriptor, so the query fails rather than reporting
    // partial data.
    EXPECT_EQ(t.host.connectionInformationEx(*external, 4, info), UsbIo::Failed);
}

TEST(SysfsUsbHost, StringDescriptorsAreTheTreesTexts) {
    Tree t;
    t.tree.addController(1, 1);
    UsbDeviceModel model = receiver();
    model.serial = std::string(200, 'S'); // longer than a descriptor holds
    t.tree.addDevice("usb1", 1, model);
    auto hub = t.host.openDevice(std::string(deviceNamespacePrefix) + "usb1");
    ASSERT_TRUE(hub);
    auto read = [&](int index, int language, Bytes& bytes) {
        DescriptorRequest request;
        // A high byte of 3 asks for a string descriptor and the low byte gives its index. The
        // request's index field carries the language.
        request.value = static_cast<std::uint16_t>(0x0300 | index);
        request.index = static_cast<std::uint16_t>(language);
        request.length = 255;
        return t.host.descriptorFromConnection(*hub, 1, request, bytes);
    };
    Bytes bytes;
    ASSERT_EQ(read(0, 0, bytes), UsbIo::Ok);
    // Index 0 returns the language list: length 4, type 3, then one two-byte language.
    EXPECT_EQ(bytes, (Bytes{4, 3, 0x09, 0x04}));
    ASSERT_EQ(read(1, 0x0409, bytes), UsbIo::Ok);
    // Each string descriptor is its length, then type 3, then UTF-16 with the low byte first. The
    // eight-character manufacturer text gives 2 + 16 = 18.
    EXPECT_EQ(bytes,
              (Bytes{18, 3, 'L', 0, 'o', 0, 'g', 0, 'i', 0, 't', 0, 'e', 0, 'c', 0, 'h', 0}));
    ASSERT_EQ(read(3, 0x0409, bytes), UsbIo::Ok);
    // The 200-character serial is cut to fit a one-byte length. 126 characters give 2 + 252 = 254,
    // the largest even length below 256.
    EXPECT_EQ(bytes.size(), 254u);
    EXPECT_EQ(bytes[0], 254);
    ASSERT_EQ(read(4, 0x0409, bytes), UsbIo::Ok); // the configuration's text
    EXPECT_EQ(bytes[0], 2 + 2 * 7);
    ASSERT_EQ(read(5, 0x0409, bytes), UsbIo::Ok); // the second interface's text
    EXPECT_EQ(bytes[0], 2 + 2 * 14);
    // A language the device lacks, or an index with no text, fails.
    EXPECT_EQ(read(1, 0x0407, bytes), UsbIo::Failed);
    EXPECT_EQ(read(9, 0x0409, bytes), UsbIo::Failed);

    DescriptorRequest config;
    config.value = 0x0200;
    config.length = 9;
    ASSERT_EQ(t.host.descriptorFromConnection(*hub, 1, config, bytes), UsbIo::Ok);
    EXPECT_EQ(bytes.size(), 9u);
    // Bytes 2 and 3 hold the total length, low byte first. The 9-byte header plus 9 + 7 bytes for
    // each of the two interfaces gives 41, though only 9 bytes were returned.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 9 + 2 * (9 + 7));
}

TEST(SysfsUsbHost, DevicePropertiesAndPnpRecords) {
    Tree t;
    t.tree.addController(1, 2);
    t.tree.addDevice("usb1", 1, receiver());
    UsbDeviceModel single = receiver();
    single.productId = 0x0010;
    single.interfaces.resize(1);
    t.tree.addDevice("usb1", 2, single);

    auto set = t.host.presentDevices();
    const int composite = member(*set, "1-1");
    const int simple = member(*set, "1-2");
    const int function = member(*set, "1-1:1.1");
    ASSERT_TRUE(composite >= 0 && simple >= 0 && function >= 0);
    // Instance ids join the vendor and product ids, as four hex digits each, with the sysfs name.
    // An interface adds MI_ and the two-digit number after the dot, as in 1-1:1.1.
    EXPECT_EQ(set->instanceId(composite), "USB\\VID_046D&PID_C52B\\1-1");
    EXPECT_EQ(set->registryProperty(composite, DevicePropertyHardwareId),
              "USB\\VID_046D&PID_C52B&REV_0100");
    EXPECT_EQ(set->registryProperty(composite, DevicePropertyDeviceDesc), "USB Receiver");
    // The composite device reports usbccgp while the single-interface device reports plain usb.
    EXPECT_EQ(set->registryProperty(composite, DevicePropertyService), "usbccgp");
    EXPECT_EQ(set->registryProperty(simple, DevicePropertyService), "usb");
    EXPECT_EQ(set->instanceId(function), "USB\\VID_046D&PID_C52B&MI_01\\1-1:1.1");
    EXPECT_EQ(set->registryProperty(function, DevicePropertyDeviceDesc), "Receiver Mouse");
    EXPECT_EQ(set->registryProperty(function, DevicePropertyService), "usbhid");

    // One record per device, and one per interface of the composite device.
    PnpEntities records = sysfsPnpEntities(t.tree.root());
    std::vector<std::string> lines;
    for (auto& record : records)
        lines.push_back(record.deviceId() + "|" + record.name().value_or("-") + "|" +
                        record.service().value_or("-"));
    // A missing name or service prints as "-". The first interface has no text of its own and so
    // no name. The single-interface device gets no interface record.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "USB\\VID_046D&PID_C52B\\1-1|USB Receiver|usbccgp",
                         "USB\\VID_046D&PID_C52B&MI_00\\1-1:1.0|-|usbhid",
                         "USB\\VID_046D&PID_C52B&MI_01\\1-1:1.1|Receiver Mouse|usbhid",
                         "USB\\VID_046D&PID_0010\\1-2|USB Receiver|usb",
                     }));
}

// Comment and blank lines are skipped and both CRLF and LF endings work. Fields are tab-separated,
// an empty name field counts as absent, and a line with no device id is dropped, which leaves
// three records.
TEST(PnpEntities, FixtureLines) {
    PnpEntities records = parsePnpFixture("# comment\r\n"
                                          "\n"
                                          "USB\\VID_1&PID_2\\x\tName\tsvc\r\n"
                                          "USB\\VID_3&PID_4\\y\t\tsvc\n"
                                          "USB\\VID_5&PID_6\\z\n"
                                          "\tNo id\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].deviceId(), "USB\\VID_1&PID_2\\x");
    EXPECT_EQ(records[0].name(), "Name");
    EXPECT_EQ(records[0].service(), "svc");
    EXPECT_FALSE(records[1].name());
    EXPECT_FALSE(records[2].name());
    EXPECT_FALSE(records[2].service());
}
