// The Windows USB backend against the system's SetupAPI and device I/O controls.
#include "platform/usb/UsbHost.h"

#include "UnderWine.h"

#include <gtest/gtest.h>

using namespace platform;

// Walks the host controllers by index until the backend answers anything but Ok. The walk must end
// with NoMoreItems, not with a failure, within 64 indexes.
TEST(WinUsbHost, ControllerWalkEndsWithNoMoreItems) {
    const std::shared_ptr<UsbHost> host = usbHost();
    int index = 0;
    ControllerMember member = ControllerMember::Ok;
    for (; index < 64; ++index) {
        std::string path;
        member = host->hostControllerInterface(index, path);
        if (member != ControllerMember::Ok)
            break;
        EXPECT_FALSE(path.empty());
        host->openDevice(path); // opened and closed again
    }
    EXPECT_EQ(member, ControllerMember::NoMoreItems);
    if (underWine()) {
        // Wine has no USB host controllers, so there index 0 already ends the walk.
        EXPECT_EQ(index, 0);
    }
    std::string path;
    // An index further past the end also answers NoMoreItems, not only the first index past it.
    EXPECT_EQ(host->hostControllerInterface(index + 1, path), ControllerMember::NoMoreItems);
}

TEST(WinUsbHost, QueriesToADeviceThatIsNoUsbNodeFail) {
    const std::shared_ptr<UsbHost> host = usbHost();
    // A path that does not exist opens to nullptr. NUL opens but is no USB node, so every query
    // below reaches a real handle that rejects it.
    EXPECT_EQ(host->openDevice("\\\\.\\NoSuchUsbHub"), nullptr);
    const std::unique_ptr<UsbHandle> device = host->openDevice("NUL");
    ASSERT_NE(device, nullptr);

    Utf16Bytes name;
    HostControllerInfo info;
    int ports = 0;
    UsbConnectionInfo connection;
    UsbConnectionInfoLegacy legacy;
    std::vector<std::uint8_t> bytes;
    // All queries run while the array is built, each against the same handle. The pair keeps each
    // result with its name for the messages of the loop.
    const std::pair<const char*, UsbIo> cases[] = {
        {"hcdDriverKeyName", host->hcdDriverKeyName(*device, name)},
        {"hostControllerInfo", host->hostControllerInfo(*device, info)},
        {"rootHubName", host->rootHubName(*device, name)},
        {"hubPortCount", host->hubPortCount(*device, ports)},
        {"connectionInformationEx", host->connectionInformationEx(*device, 1, connection)},
        {"connectionInformation", host->connectionInformation(*device, 1, legacy)},
        {"connectionDriverKeyName", host->connectionDriverKeyName(*device, 1, name)},
        {"connectionName", host->connectionName(*device, 1, name)},
        {"descriptorFromConnection",
         host->descriptorFromConnection(*device, 1, {0x0300, 0x0409, 255}, bytes)},
    };
    for (const auto& [query, result] : cases)
        EXPECT_EQ(result, UsbIo::Failed) << query;
    // Failed queries leave their outputs untouched: the name and the descriptor bytes stay empty.
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(bytes.empty());
}

TEST(WinUsbHost, PresentDevicesAnswerTheirSetupApiProperties) {
    const std::unique_ptr<DeviceInfoSet> devices = usbHost()->presentDevices();
    ASSERT_NE(devices, nullptr);
    // A negative index has no device.
    EXPECT_FALSE(devices->hasDevice(-1));
    int count = 0;
    bool usbBus = false;
    // Devices are indexed from zero without gaps, so the first index without a device gives the
    // count.
    for (; devices->hasDevice(count); ++count) {
        // Every present device has an instance id and, once installed, a driver key.
        EXPECT_TRUE(devices->instanceId(count)) << count;
        const auto driver = devices->registryProperty(count, DevicePropertyDriver);
        // Wine's USB bus driver: its fixed properties are checked only when it is present.
        if (devices->instanceId(count) == std::optional<std::string>("ROOT\\WINE\\WINEUSB")) {
            usbBus = true;
            EXPECT_TRUE(driver && !driver->empty());
            EXPECT_EQ(devices->registryProperty(count, DevicePropertyService), "wineusb");
            EXPECT_EQ(devices->registryProperty(count, DevicePropertyClass), "System");
            EXPECT_EQ(devices->registryProperty(count, DevicePropertyDeviceDesc),
                      "Wine USB bus driver");
            EXPECT_EQ(devices->registryProperty(count, DevicePropertyHardwareId), "root\\wineusb");
        }
        if (devices->instanceId(count) ==
            std::optional<std::string>("DISPLAY\\DEFAULT_MONITOR\\0000&0000")) {
            // A property that the device does not have.
            EXPECT_EQ(devices->registryProperty(count, DevicePropertyService), std::nullopt);
        }
    }
    EXPECT_GT(count, 0);
    // The index just past the last device answers neither an instance id nor a property.
    EXPECT_FALSE(devices->instanceId(count));
    EXPECT_FALSE(devices->registryProperty(count, DevicePropertyDriver));
    if (underWine()) {
        // Under Wine the bus driver must have been among the devices.
        EXPECT_TRUE(usbBus);
    }
}
