/*
 * Tests enumerateHostControllers by building a sysfs tree in a temporary folder, walking it, and
 * checking both the captured log lines and the entries left in the global localUsbCache.
 * TreeOnDisk points the host layer at that folder. FakeHost, once constructed, replaces the
 * installed backend so that a chosen query fails or a descriptor request gets other bytes.
 * localUsbCache outlives each test, so tests that walk several trees give each device fresh
 * product ids and look them up by those ids.
 */
#include "common/virtualhere/usb/UsbEnumeration.h"
#include "UsbTestFixtures.h"
#include "common/virtualhere/usb/DeviceNaming.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

using namespace zon;
using platform::UsbIo;
using usbtest::cachedName;
using usbtest::cacheLines;
using usbtest::FakeHost;
using Lines = std::vector<std::string>;

namespace {

// Dump lines expected for StandardTree. The two keyboards behind the hub share vendor and product
// ids and make one entry, and neither the hub nor the empty port 2 makes one. Entries follow port
// order: the hub's subtree on port 1, then ports 3 and 4. The device without texts is named by its
// ids.
const Lines standardCache = {
    "VirtualHere device 0: Acme Keyboard @ '', VendorID: 0x1234 ProdID : 0x5678 (discovered) - "
    "enabled",
    "VirtualHere device 1: Logitech USB Receiver @ '', VendorID: 0x46d ProdID : 0xc52b "
    "(discovered) - enabled",
    "VirtualHere device 2: USB Device (0x46d, 0x10) @ '', VendorID: 0x46d ProdID : 0x10 "
    "(discovered) - enabled",
};

} // namespace

TEST(UsbEnumeration, AddsOneEntryPerDistinctDeviceAndNoneForHubs) {
    usbtest::StandardTree fixture;
    testsupport::LogCapture capture;

    EXPECT_TRUE(enumerateHostControllers());

    // A successful walk writes nothing at the default log level.
    EXPECT_EQ(capture.lines(), Lines{});
    EXPECT_EQ(cacheLines(), standardCache);
    // The class and subclass come from bareDevice's device descriptor, 0xff and 0x01, and address
    // and path stay empty.
    const VHUsbEntry* bare = localUsbCache.findByIds(0x46d, 0x10);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->deviceClass(), 0xff);
    EXPECT_EQ(bare->deviceSubClass(), 0x01);
    EXPECT_EQ(bare->address(), "");
    EXPECT_EQ(bare->path(), "");

    // A second walk adds nothing new.
    EXPECT_TRUE(enumerateHostControllers());
    // Comparing against the same three lines shows the repeat walk neither duplicates nor
    // renumbers entries.
    EXPECT_EQ(cacheLines(), standardCache);
}

TEST(UsbEnumeration, MissingSysfsRootIsAMachineWithoutControllers) {
    usbtest::TreeOnDisk fixture;
    // Overrides the root set by the fixture. It is declared later, so it is destroyed first and
    // restores the fixture's value before the fixture restores its own.
    usbtest::ScopedEnv root(platform::usbRootVariable, fixture.dir.path() + "no/such/folder");
    testsupport::LogCapture capture;

    // A missing root counts as zero controllers, not as an error, so the result is true and
    // nothing is logged.
    EXPECT_TRUE(enumerateHostControllers());

    EXPECT_EQ(capture.lines(), Lines{});
    EXPECT_EQ(cacheLines(), Lines{});
}

TEST(UsbEnumeration, ControllerThatFailsDoesNotHideTheOthers) {
    usbtest::TreeOnDisk fixture;
    // Without a description controller 1 fails, so the receiver behind it is never reached, while
    // usb2 is still walked.
    fixture.tree.addController(1, 2, std::nullopt); // no description
    fixture.tree.addDevice("usb1", 1, usbtest::receiver());
    fixture.tree.addController(2, 2);
    fixture.tree.addDevice("usb2", 2, usbtest::keyboard());

    {
        testsupport::LogCapture capture;
        EXPECT_FALSE(enumerateHostControllers());
        // At the default level only the description line appears; the line naming the failed step
        // needs debug logging.
        EXPECT_EQ(capture.lines(), Lines{"DD: DevPropss->DeviceDesc invalid"});
    }
    // The keyboard on usb2 being cached shows the walk went on past the failed controller. It also
    // makes the result false.
    EXPECT_EQ(cachedName(0x1234, 0x5678), "Acme Keyboard");
    EXPECT_EQ(cachedName(0x046d, 0xc52b), "<not cached>");

    // With debug logging the walk also says which step failed.
    testsupport::LoggerAt debug("debug");
    // The keyboard is already cached, so this walk is checked only for its result and its lines.
    testsupport::LogCapture capture;
    EXPECT_FALSE(enumerateHostControllers());
    EXPECT_EQ(capture.lines(),
              (Lines{"DD: DevPropss->DeviceDesc invalid", "DD: enumerateHostController failed"}));
}

TEST(UsbEnumeration, FailedStepsWriteTheirLines) {
    // query names the FakeHost method that fails; "connectionInformation*" fails both connection
    // queries. result is the return value expected from the walk.
    struct Case {
        const char* query;
        UsbIo failure;
        bool debugLogger;
        bool result;
        Lines lines;
        bool keyboardCached; // on a root port
        bool receiverCached; // behind the hub
    };
    // Failures in the controller's own queries make the walk return false. Failures at hub or port
    // level still return true but leave the affected devices uncached. A failed connectionName
    // cuts off only the receiver behind the hub.
    const Case cases[] = {
        {"hcdDriverKeyName",
         UsbIo::Failed,
         false,
         false,
         {"DD: getHCDDriverKeyName (DeviceIoControl) failed", "DD: getHCDDriverKeyName failed"},
         false,
         false},
        {"hcdDriverKeyName",
         UsbIo::LengthInvalid,
         false,
         false,
         {"DD: getHCDDriverKeyName (driverKeyName invalid), failed",
          "DD: getHCDDriverKeyName failed"},
         false,
         false},
        {"hcdDriverKeyName",
         UsbIo::NoMemory,
         false,
         false,
         {"DD: getHCDDriverKeyName (GlobalAlloc) failed", "DD: getHCDDriverKeyName failed"},
         false,
         false},
        {"hcdDriverKeyName",
         UsbIo::DataFailed,
         false,
         false,
         {"DD: getHCDDriverKeyName failed"},
         false,
         false},
        {"hostControllerInfo",
         UsbIo::Failed,
         false,
         false,
         {"DD: getHostControllerInfo (DeviceIoControl) failed", "DD: getHostControllerInfo failed"},
         false,
         false},
        {"hostControllerInfo",
         UsbIo::NoMemory,
         false,
         false,
         {"DD: GlobalAlloc failed", "DD: getHostControllerInfo failed"},
         false,
         false},
        {"rootHubName",
         UsbIo::Failed,
         false,
         false,
         {"DD: getRootHubName (DeviceIoControl) failed", "DD: getRootHubName failed"},
         false,
         false},
        {"rootHubName",
         UsbIo::NoMemory,
         false,
         false,
         {"DD: getRootHubName (GlobalAlloc) failed", "DD: getRootHubName failed"},
         false,
         false},
        {"rootHubName",
         UsbIo::DataFailed,
         false,
         false,
         {"DD: getRootHubName failed"},
         false,
         false},
        {"openHub",
         UsbIo::Failed,
         false,
         true,
         {"DD: EnumerateHub (hHubDevice == INVALID_HANDLE_VALUE) failed"},
         false,
         false},
        {"hubPortCount",
         UsbIo::Failed,
         false,
         true,
         {"DD: EnumerateHub (DeviceIoControl) failed"},
         false,
         false},
        {"hubPortCount",
         UsbIo::NoMemory,
         false,
         true,
         {"DD: EnumerateHub (GlobalAlloc) failed"},
         false,
         false},
        // The older connection query stands in for the extended one.
        {"connectionInformationEx", UsbIo::Failed, false, true, {}, true, true},
        {"connectionInformationEx",
         UsbIo::NoMemory,
         false,
         true,
         {"DD: EnumerateHubPorts (GlobalAlloc) failed"},
         false,
         false},
        // When both fail, each port says so, but only with debug logging.
        {"connectionInformation*", UsbIo::Failed, false, true, {}, false, false},
        {"connectionInformation*", UsbIo::Failed, true, true,
         Lines(2, "DD: EnumerateHubPorts (DeviceIoControl) failed"), false, false},
        // Every connected port asks, the hub's port included.
        {"connectionDriverKeyName", UsbIo::Failed, false, true,
         Lines(3, "DD: GetDriverKeyName (DeviceIoControl) failed"), false, false},
        {"connectionDriverKeyName", UsbIo::DataFailed, false, true,
         Lines(3, "DD: GetDriverKeyName (DeviceIoControl) failed"), false, false},
        {"connectionDriverKeyName", UsbIo::LengthInvalid, false, true,
         Lines(3, "DD: GetDriverKeyName (DeviceIoControl) failed, result bytes invalid"), false,
         false},
        {"connectionDriverKeyName", UsbIo::NoMemory, false, true,
         Lines(3, "DD: GetDriverKeyName (GlobalAlloc) failed"), false, false},
        {"connectionName",
         UsbIo::Failed,
         false,
         true,
         {"DD: getExternalHubName (DeviceIoControl) failed"},
         true,
         false},
        {"connectionName",
         UsbIo::LengthInvalid,
         false,
         true,
         {"DD: getExternalHubName (DeviceIoControl) failed, extHubName invalid"},
         true,
         false},
        {"connectionName",
         UsbIo::NoMemory,
         false,
         true,
         {"DD: getExternalHubName (GlobalAlloc) failed"},
         true,
         false},
        {"connectionName", UsbIo::DataFailed, false, true, {}, true, false},
    };
    // Each case takes the next two ids: the first gives the keyboard 0x101 and the receiver 0x102.
    int productId = 0x100;
    for (const Case& c : cases) {
        // Labels any failure with the query and the numeric UsbIo value, since several cases share
        // a query.
        SCOPED_TRACE(std::string(c.query) + " " + std::to_string(static_cast<int>(c.failure)));
        // usb1: a hub on port 1 with the receiver behind it, the keyboard on port 2; new ids in
        // every case, since the cache only grows.
        usbtest::TreeOnDisk fixture;
        testsupport::UsbDeviceModel keyboard = usbtest::keyboard();
        testsupport::UsbDeviceModel receiver = usbtest::receiver();
        keyboard.productId = ++productId;
        receiver.productId = ++productId;
        fixture.tree.addController(1, 2);
        const std::string hub =
            fixture.tree.addDevice("usb1", 1, testsupport::UsbDeviceModel::hub(0x05e3, 0x0608, 1));
        fixture.tree.addDevice(hub, 1, receiver);
        fixture.tree.addDevice("usb1", 2, keyboard);
        // The constructor installs this backend and the destructor removes it at the end of each
        // iteration. Being declared after the fixture, it goes before the fixture's environment is
        // restored.
        FakeHost host(fixture.tree.root());
        host.failing = c.query;
        host.failure = c.failure;
        // Held in an optional so the debug level lasts one iteration and applies only to the cases
        // that ask for it.
        std::optional<testsupport::LoggerAt> debug;
        if (c.debugLogger)
            debug.emplace("debug");
        testsupport::LogCapture capture;

        EXPECT_EQ(enumerateHostControllers(), c.result);

        EXPECT_EQ(capture.lines(), c.lines);
        // Lookups use the keyboard's vendor 0x1234 and the receiver's 0x046d with this case's
        // fresh product ids.
        EXPECT_EQ(localUsbCache.findByIds(0x1234, keyboard.productId) != nullptr, c.keyboardCached);
        EXPECT_EQ(localUsbCache.findByIds(0x046d, receiver.productId) != nullptr, c.receiverCached);
    }
}

TEST(UsbEnumeration, TracesTheNamingOfEachDevice) {
    usbtest::TreeOnDisk fixture;
    fixture.tree.addController(1, 1);
    fixture.tree.addDevice("usb1", 1, usbtest::receiver());
    testsupport::LoggerAt trace("trace");
    testsupport::LogCapture capture;

    EXPECT_TRUE(enumerateHostControllers());

    // The order of these lines is checked exactly, starting with a separator of 53 dashes. The
    // computed name joins manufacturer and product with a comma; the product name set later joins
    // them with a space.
    const Lines expected = {
        "TT: " + std::string(53, '-'),
        // The PnP records of the tree: the parent's name, from the second query.
        "TT: Name (com):       USB Receiver",
        "TT: Name (setupapi):  USB Receiver",
        "TT: Name (calc):      Logitech, USB Receiver",
        "TT: Vendor:   0x46d",
        "TT: Product:  0xc52b",
        "TT: Class:    0x0",
        "TT: Subclass: 0x0",
        "TT: Service: 'usbccgp'",
        "TT: Setting product name to Logitech USB Receiver",
        "TT: String 1 \u0409", // the language list: 0x0409 read as a character
        "TT: String 2 Logitech",
        "TT: String 3 USB Receiver",
    };
    EXPECT_EQ(capture.lines(), expected);
    // The cached name is the one logged by "Setting product name", not the PnP or computed name.
    EXPECT_EQ(cachedName(0x046d, 0xc52b), "Logitech USB Receiver");
}

TEST(UsbEnumeration, TracesAnEmptyServiceAndDescription) {
    usbtest::TreeOnDisk fixture;
    fixture.tree.addController(1, 1);
    const std::string name = fixture.tree.addDevice("usb1", 1, usbtest::bareDevice());
    // Deleting the driver entry of the device folder leaves the service empty. bareDevice has no
    // texts, so the setupapi name is empty too.
    std::filesystem::remove(fixture.tree.folder(name) + "/driver");
    testsupport::LoggerAt trace("trace");
    testsupport::LogCapture capture;

    EXPECT_TRUE(enumerateHostControllers());

    EXPECT_TRUE(capture.has("TT: Service: ''"));
    EXPECT_TRUE(capture.has("TT: Name (setupapi):  "));
    // With neither texts nor a PnP name, the fallback built from the ids is cached.
    EXPECT_EQ(cachedName(0x046d, 0x10), "USB Device (0x46d, 0x10)");
}

TEST(UsbEnumeration, NamesByManufacturerAndProductTexts) {
    struct Case {
        const char* what;
        std::optional<std::string> manufacturer;
        std::optional<std::string> product;
        bool twoLanguages;
        std::string name; // empty: the fallback text
    };
    // Without both texts the device takes its PnP name: here the tree's product text.
    const Case cases[] = {
        {"both texts", "Acme", "Keyboard", false, "Acme Keyboard"},
        {"two languages", "Acme", "Keyboard", true, "Acme Keyboard"},
        {"no manufacturer", std::nullopt, "Keyboard", false, "Keyboard"},
        {"empty manufacturer", "", "Keyboard", false, "Keyboard"},
        {"no product", "Acme", std::nullopt, false, ""},
    };
    // Starts the fresh ids again at 0x101; vendor 0x1234 keeps them apart from the other cases.
    int productId = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbtest::TreeOnDisk fixture;
        testsupport::UsbDeviceModel model = usbtest::keyboard("K-1");
        model.productId = ++productId; // new ids in every case, since the cache only grows
        model.manufacturer = c.manufacturer;
        model.product = c.product;
        fixture.tree.addController(1, 1);
        fixture.tree.addDevice("usb1", 1, model);
        FakeHost host(fixture.tree.root());
        if (c.twoLanguages) {
            // German besides English: the language list names both, and every text answers in
            // German as in English.
            host.answer = [&host](const platform::UsbHandle& hub, int port,
                                  const platform::DescriptorRequest& request,
                                  std::vector<std::uint8_t>& bytes) -> std::optional<UsbIo> {
                // String descriptor index 0 is the language list: length 6, type 3, then the ids
                // 0x0409 and 0x0407, each stored low byte first.
                if (request.value == 0x0300) {
                    bytes = {6, 3, 0x09, 0x04, 0x07, 0x04};
                    return UsbIo::Ok;
                }
                // Anything that is not a string request in German returns nullopt, so FakeHost
                // falls through to the tree.
                if (request.value >> 8 != 3 || request.index != 0x0407)
                    return std::nullopt;
                // Reissues the German request with the English id, so both languages yield the
                // same text.
                platform::DescriptorRequest english = request;
                english.index = 0x0409;
                // The qualified call skips FakeHost's override, so the reissued request is neither
                // logged into requests again nor sent back through answer.
                return host.SysfsUsbHost::descriptorFromConnection(hub, port, english, bytes);
            };
        }

        EXPECT_TRUE(enumerateHostControllers());

        // For the "no product" case the expected name is whatever wmiFallbackName builds from the
        // two ids.
        EXPECT_EQ(cachedName(0x1234, productId),
                  c.name.empty() ? wmiFallbackName(0x1234, productId) : c.name);
    }
}

TEST(UsbEnumeration, EachWalkReadsThePnpRecordsAfresh) {
    usbtest::TreeOnDisk fixture;
    fixture.tree.addController(1, 2);
    fixture.tree.addDevice("usb1", 1, usbtest::bareDevice());
    // An empty records file, set as the PnP fixture, gives the first walk no PnP names.
    const std::string file = fixture.dir.write("records.txt", "");
    usbtest::ScopedEnv records(platform::pnpFixtureVariable, file);
    EXPECT_TRUE(enumerateHostControllers());
    // Without a record the device falls back to the id-built name.
    EXPECT_EQ(cachedName(0x046d, 0x10), "USB Device (0x46d, 0x10)");

    testsupport::UsbDeviceModel other = usbtest::bareDevice();
    other.productId = 0x11;
    fixture.tree.addDevice("usb1", 2, other);
    // One record: an instance id with vendor 046D and product 0011, ending in the tree's name for
    // usb1 port 2, then a tab and the name "Fob".
    fixture.dir.write("records.txt", "USB\\VID_046D&PID_0011\\1-2\tFob\n");
    EXPECT_TRUE(enumerateHostControllers());
    // "Fob" is only seen if this walk reads the rewritten file rather than records kept from the
    // first walk.
    EXPECT_EQ(cachedName(0x046d, 0x11), "Fob");
}
