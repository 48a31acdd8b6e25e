/*
 * Tests how USB devices get their names: the hex and COM error texts, the WMI query texts,
 * wmiDeviceName over PnP records, and deviceName over the local USB cache. PnP records come from a
 * tab-separated fixture file whose path the Records helper puts in the environment, with the USB
 * root pointed at a directory that does not exist so that no tree answers. A failure of one naming
 * step is forced through the failure variable as "step=code". deviceName uses a cached entry
 * without walking; a miss costs one walk of the FakeHost tree, and a name still missing comes from
 * the records, whose fallback is not cached. localUsbCache is process-wide and only grows, so
 * tests pick ids no other test caches.
 */
#include "common/virtualhere/usb/DeviceNaming.h"
#include "UsbTestFixtures.h"
#include "common/virtualhere/usb/ComErrorText.h"

#include <gtest/gtest.h>

using namespace zon;
using usbtest::ScopedEnv;
using Lines = std::vector<std::string>;

namespace {

// PnP records from a fixture file, no tree, no forced failures.
struct Records {
    // Members are built in declaration order, so `dir` exists before `file` is written into it and
    // before the root path is formed from it.
    explicit Records(const std::string& content)
        : file(dir.write("records.txt", content)), fixture(platform::pnpFixtureVariable, file) {}
    testsupport::TempDir dir;
    std::string file;
    ScopedEnv fixture;
    // Points the USB root at a directory that is never created, so wmiDeviceName finds no tree and
    // only the file answers.
    ScopedEnv root{platform::usbRootVariable, dir.path() + "no-sysfs"};
    // nullopt clears any failure setting, so each Records starts with every step succeeding.
    ScopedEnv failures{platform::pnpFailVariable, std::nullopt};
};

// The line starting with '#' is a header; next come the composite parent, whose service is
// usbccgp, and its first function.
const char* receiverRecords = "# device id\tname\tservice\n"
                              "USB\\VID_046D&PID_0010\\5&1\tUSB Receiver\tusbccgp\n"
                              "USB\\VID_046D&PID_0010&MI_00\\6&1\tHID Keyboard Device\tHidUsb\n";

} // namespace

// Upper-case hex without prefix or leading zeros, up to the full 32 bits.
TEST(DeviceNaming, ToUpperHex) {
    const std::pair<unsigned int, const char*> cases[] = {
        {0x46D, "46D"}, {0, "0"}, {0xABC, "ABC"}, {0x1, "1"}, {0xFFFFFFFF, "FFFFFFFF"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(toUpperHex(value), text);
}

// Known COM codes map to fixed texts; any other code comes back as "0x" and lower-case hex without
// padding, so 0 gives "0x0".
TEST(DeviceNaming, ComSecurityErrorText) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x80004003, "NULL was passed incorrectly for a pointer value"},
        {0x80004005, "Undefined error"},
        {0x8000FFFF, "Unexpected condition"},
        {0x80010119, "CoInitializeSecurity has already been called"},
        {0x8001011A, "The asAuthSvc parameter was not NULL"},
        {0x80070005, "Access denied"},
        {0x8007000E, "Out of memory"},
        {0x80070057, "Invalid parameter value"},
        {0x80041017, "0x80041017"},
        {0, "0x0"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(comSecurityErrorText(code), text);
}

// Query 0 leaves out the composite parent (service usbccgp); query 1 matches every record of the
// ids. The ids go in as toUpperHex gives them, so 0x10 becomes "10" and the pattern also matches
// PID_C510, which is why the naming below checks the exact ids.
TEST(DeviceNaming, QueryTexts) {
    EXPECT_EQ(wmiQueryText(0, 0x46D, 0x10),
              "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE "
              "'USB%VID_%46D%PID_%10%' AND NOT Service = 'usbccgp'");
    EXPECT_EQ(wmiQueryText(1, 0x46D, 0x10),
              "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE "
              "'USB%VID_%46D%PID_%10%'");
}

// Whatever record answers, or none, no line is logged; without a name the fallback gives the ids
// in lower-case hex.
TEST(DeviceNaming, WmiNameFromTheRecords) {
    struct Case {
        const char* what;
        std::string records;
        std::string name;
    };
    // In the first case query 0 skips the usbccgp parent and finds the function; the parent is
    // named only when query 0 finds nothing, as in the second case.
    const Case cases[] = {
        {"the function before its composite parent", receiverRecords, "HID Keyboard Device"},
        {"only the composite parent", "USB\\VID_046D&PID_0010\\5&1\tUSB Receiver\tusbccgp\n",
         "USB Receiver"},
        {"no service is no composite parent", "USB\\VID_046D&PID_0010\\5&1\tReceiver\n",
         "Receiver"},
        // The pattern also matches PID_C510; only the record with exactly these ids names it.
        {"product 0xC510 is not 0x10", "USB\\VID_046D&PID_C510\\5&1\tOther Device\tHidUsb\n",
         "USB Device (0x46d, 0x10)"},
        {"vendor 0x146D is not 0x46D", "USB\\VID_146D&PID_0010\\5&1\tOther Device\tHidUsb\n",
         "USB Device (0x46d, 0x10)"},
        {"the exact ids after a near miss",
         "USB\\VID_046D&PID_C510\\5&1\tOther Device\tHidUsb\n"
         "USB\\VID_046D&PID_0010\\5&2\tReceiver\tHidUsb\n",
         "Receiver"},
        {"ids in lower case", "usb\\vid_046d&pid_0010\\5&1\tReceiver\tHidUsb\n", "Receiver"},
        {"non-printable characters are dropped",
         "USB\\VID_046D&PID_0010\\5&1\tCam\xc3\xa9ra\tusbvideo\n", "Camra"},
        // A name that strips to nothing is no name: the next record, then the fallback.
        {"an empty name after stripping",
         "USB\\VID_046D&PID_0010\\5&1\t\xe6\x97\xa5\xe6\x9c\xac\tHidUsb\n"
         "USB\\VID_046D&PID_0010\\5&2\tWebcam\tusbvideo\n",
         "Webcam"},
        {"only an empty name", "USB\\VID_046D&PID_0010\\5&1\t\xe6\x97\xa5\tHidUsb\n",
         "USB Device (0x46d, 0x10)"},
        {"a record without a name", "USB\\VID_046D&PID_0010\\5&1\t\tHidUsb\n",
         "USB Device (0x46d, 0x10)"},
        {"no records", "", "USB Device (0x46d, 0x10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records records(c.records);
        testsupport::LogCapture capture;
        EXPECT_EQ(wmiDeviceName(0x46D, 0x10), c.name);
        EXPECT_EQ(capture.lines(), Lines{});
    }
}

// One naming step is forced to fail per case. A failed initialize, or security reporting it was
// set already, still ends in the records' name without a line; any other failure logs one line
// with the code's text and gives the fallback.
TEST(DeviceNaming, FailedStepsWriteTheirLinesAndGiveTheFallback) {
    // The query line quotes query 0, the one tried first.
    const std::string firstQuery = wmiQueryText(0, 0x46D, 0x10);
    struct Case {
        std::string failure;
        std::string line; // empty: the step's failure does not count
    };
    const Case cases[] = {
        {"initialize=0x80004005", ""},
        {"security=0x80010119", ""}, // security set already: as good as set now
        {"security=0x80070005", "DD: Failed to initialize security, err Access denied"},
        {"locator=0x80004003", "DD: Failed to create IWbemLocator object, err NULL was passed "
                               "incorrectly for a pointer value"},
        {"connect=0x80070005", "DD: Could not connect, err Access denied"},
        {"blanket=0x8000FFFF", "DD: Could not set proxy blanket, err Unexpected condition"},
        {"query=0x80041017", "DD: Query '" + firstQuery + "' system name failed, err 0x80041017"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        Records records(receiverRecords);
        ScopedEnv failure(platform::pnpFailVariable, c.failure);
        testsupport::LogCapture capture;
        EXPECT_EQ(wmiDeviceName(0x46D, 0x10),
                  c.line.empty() ? "HID Keyboard Device" : "USB Device (0x46d, 0x10)");
        EXPECT_EQ(capture.lines(), c.line.empty() ? Lines{} : Lines{c.line});
    }
}

// A record file that cannot be read counts as a failed connect with the text of 0x80004005, and
// the fallback is given.
TEST(DeviceNaming, UnreadableRecordFileFailsTheConnection) {
    Records records("");
    // Declared after `records`, so this variable names a file never written while the test runs.
    ScopedEnv fixture(platform::pnpFixtureVariable, records.dir.path() + "missing.txt");
    testsupport::LogCapture capture;
    EXPECT_EQ(wmiDeviceName(0x46D, 0x10), "USB Device (0x46d, 0x10)");
    EXPECT_EQ(capture.lines(), Lines{"DD: Could not connect, err Undefined error"});
}

// A cached entry is named from the cache alone, with no walk and no query.
TEST(DeviceNaming, CachedDeviceIsNamedWithoutEnumerationOrQuery) {
    usbtest::StandardTree fixture;
    usbtest::FakeHost host(fixture.tree.root());
    // A query would fail at connect and log a line, so the empty capture shows none was made.
    ScopedEnv failure(platform::pnpFailVariable, "connect=0x80070005"); // a query would say so
    auto entry = std::make_unique<VHUsbEntry>(0x46D, 0x10, "Usb\treceiver\xc3\xa9");
    // The cache outlives this test, so these ids stay named for any later test that asks.
    ASSERT_TRUE(localUsbCache.add(entry));
    testsupport::LogCapture capture;

    // The name comes back stripped: the tab and the bytes of the é are gone.
    EXPECT_EQ(deviceName(0x46D, 0x10), "Usbreceiver");

    EXPECT_EQ(host.walks, 0);
    EXPECT_EQ(capture.lines(), Lines{});
    EXPECT_EQ(usbtest::cachedName(0x46D, 0x10), "Usbreceiver"); // stripped in the cache too
}

// An id pair not in the cache costs one walk, which adds the found device, so the second call
// walks no more.
TEST(DeviceNaming, MissingDeviceCostsOneEnumeration) {
    usbtest::StandardTree fixture;
    usbtest::FakeHost host(fixture.tree.root());

    EXPECT_EQ(deviceName(0x1234, 0x5678), "Acme Keyboard");
    EXPECT_EQ(host.walks, 1);
    EXPECT_EQ(deviceName(0x1234, 0x5678), "Acme Keyboard");
    EXPECT_EQ(host.walks, 1);

    // Still missing after the walk: the PnP records name it, here none does.
    EXPECT_EQ(deviceName(0x1111, 0x2222), "USB Device (0x1111, 0x2222)");
    EXPECT_EQ(host.walks, 2);
    // The fallback name is not stored, so every later call for this pair walks again.
    EXPECT_EQ(usbtest::cachedName(0x1111, 0x2222), "<not cached>");
}

// Manufacturer and product texts make "manufacturer product", but one text read through one index,
// or the same text at two indexes, is given once.
TEST(DeviceNaming, OneTextForManufacturerAndProductIsNamedOnce) {
    struct Case {
        const char* what;
        std::string manufacturer;
        std::string product;
        bool sameIndex; // the product's string index is the manufacturer's
        std::string name;
    };
    const Case cases[] = {
        {"one index for both", "Acme", "Keyboard", true, "Acme"},
        {"the same text at two indexes", "Acme", "Acme", false, "Acme"},
        {"two texts", "Acme", "Keyboard", false, "Acme Keyboard"},
    };
    // Each case bumps productId first, giving 0x6001, 0x6002 and 0x6003.
    int productId = 0x6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbtest::TreeOnDisk fixture;
        testsupport::UsbDeviceModel model = usbtest::keyboard();
        model.productId = ++productId; // new ids in every case, since the cache only grows
        model.manufacturer = c.manufacturer;
        model.product = c.product;
        fixture.tree.addController(1, 1);
        const std::string device = fixture.tree.addDevice("usb1", 1, model);
        if (c.sameIndex) {
            std::string descriptors = testsupport::SysfsTree::descriptors(model);
            // In a USB device descriptor byte 14 holds the manufacturer's string index and byte 15
            // the product's.
            descriptors[15] = descriptors[14]; // iProduct := iManufacturer
            fixture.tree.write(device, "descriptors", descriptors);
        }
        // Built per case after the descriptors are rewritten, since each case has its own tree.
        usbtest::FakeHost host(fixture.tree.root());
        EXPECT_EQ(deviceName(0x1234, productId), c.name);
    }
}

// A device the walk cannot find, as the tree has no controllers, is named from the PnP records
// after that one walk.
TEST(DeviceNaming, MissingDeviceIsNamedByTheRecords) {
    usbtest::TreeOnDisk fixture; // no controllers
    usbtest::FakeHost host(fixture.tree.root());
    Records records("USB\\VID_1111&PID_2222\\5&1\tFob\tWinUSB\n");

    EXPECT_EQ(deviceName(0x1111, 0x2222), "Fob");
    EXPECT_EQ(host.walks, 1);
}

// A cached fallback name counts as no name: deviceName asks the records again on each call and
// stores a real name once they give one, all without walking.
TEST(DeviceNaming, CachedFallbackNameIsAskedForAgain) {
    usbtest::TreeOnDisk fixture;
    usbtest::FakeHost host(fixture.tree.root());
    auto entry = std::make_unique<VHUsbEntry>(0x46D, 0x10, wmiFallbackName(0x46D, 0x10));
    ASSERT_TRUE(localUsbCache.add(entry));

    {
        // Records with no lines, living only in this block, so the name stays the fallback.
        Records none("");
        EXPECT_EQ(deviceName(0x46D, 0x10), "USB Device (0x46d, 0x10)");
    }
    EXPECT_EQ(usbtest::cachedName(0x46D, 0x10), "USB Device (0x46d, 0x10)");

    Records records(receiverRecords);
    // With the receiver records the name replaces the cached fallback, as the next line checks.
    EXPECT_EQ(deviceName(0x46D, 0x10), "HID Keyboard Device");
    EXPECT_EQ(usbtest::cachedName(0x46D, 0x10), "HID Keyboard Device");
    EXPECT_EQ(host.walks, 0);
}

TEST(DeviceNaming, TreeRecordsNameDevicesWithoutTexts) {
    // The tree's records: a device without a product text has no name; a device with one is
    // named by it (its record), also when the walk cannot read its strings.
    usbtest::TreeOnDisk fixture;
    fixture.tree.addController(1, 2);
    fixture.tree.addDevice("usb1", 1, usbtest::bareDevice());
    testsupport::UsbDeviceModel productOnly = usbtest::keyboard();
    productOnly.manufacturer.reset();
    fixture.tree.addDevice("usb1", 2, productOnly);

    // The bare device has no product text, so no record names it and the fallback is given.
    EXPECT_EQ(wmiDeviceName(0x46d, 0x10), "USB Device (0x46d, 0x10)");
    // With the manufacturer removed, the record name is the product text alone.
    EXPECT_EQ(wmiDeviceName(0x1234, 0x5678), "Keyboard");
    // The composite receiver's interfaces carry texts: the first query names a function.
    testsupport::UsbDeviceModel model = usbtest::receiver();
    model.interfaces[1].text = "Receiver Mouse";
    fixture.tree.addDevice("usb1", 3, model);
    // Query 0 finds the interface that has a text and names the device by it.
    EXPECT_EQ(wmiDeviceName(0x46d, 0xc52b), "Receiver Mouse");
}
