/*
 * Tests the reading of USB descriptors through a FakeHost: single string descriptors and their
 * checks, the two-step configuration read, the walk that looks for string indexes in a
 * configuration, and the collection of every string descriptor of a device. Descriptors are built
 * as byte vectors by configuration, interface and endpoint and joined with operator+. The FakeHost
 * reads from a device tree on disk; a test can set its `answer` hook to give the bytes and result
 * of a request itself. Each failure is checked by the exact debug line it logs, or by the absence
 * of any line.
 */
#include "common/virtualhere/usb/UsbDescriptors.h"
#include "UsbTestFixtures.h"
#include "common/virtualhere/usb/UsbEnumeration.h"

#include <gtest/gtest.h>

using namespace zon;
using platform::UsbIo;
using usbtest::FakeHost;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

namespace {

// A configuration descriptor (total length filled in) followed by `rest`.
Bytes configuration(int configurationString, const Bytes& rest) {
    // The 9-byte configuration header of the USB standard: length 9, type 2, the total length in
    // bytes 2 and 3 (filled in below), one interface, configuration value 1, then
    // `configurationString` as its string index.
    const std::uint8_t head[] = {
        9, 2, 0, 0, 1, 1, static_cast<std::uint8_t>(configurationString), 0xA0, 50};
    Bytes bytes(sizeof head + rest.size());
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(rest.begin(), rest.end(), bytes.begin() + sizeof head);
    // Only the low byte of the total length is set, as every configuration here is under 256
    // bytes; configuration(0, interface(0, 3, 0) + endpoint) is 9 + 9 + 7 = 25.
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

// Interface descriptor (type 4) with one endpoint, class `interfaceClass` and string index
// `interfaceString` at byte 8; byte 0 takes `length`, so a test can declare a length other than 9.
Bytes interface(int number, int interfaceClass, int interfaceString, int length = 9) {
    Bytes bytes = {static_cast<std::uint8_t>(length),
                   4,
                   static_cast<std::uint8_t>(number),
                   0,
                   1,
                   static_cast<std::uint8_t>(interfaceClass),
                   0,
                   0,
                   static_cast<std::uint8_t>(interfaceString)};
    // Pads with zeros up to a declared length above 9, so a 12-byte interface really takes 12
    // bytes and the walk stays aligned after it.
    bytes.resize(static_cast<std::size_t>(std::max(length, 9)), 0);
    return bytes;
}

// A 7-byte endpoint descriptor (type 5) that the walks must step over.
const Bytes endpoint = {7, 5, 0x81, 3, 8, 0, 10};

Bytes operator+(const Bytes& a, const Bytes& b) {
    Bytes bytes(a.size() + b.size());
    // The inner copy returns the position just past `a`'s bytes, where `b`'s bytes begin.
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), bytes.begin()));
    return bytes;
}

// One device on usb1 port 1, read through a FakeHost.
struct OneDevice : usbtest::TreeOnDisk {
    // The keyboard model unless a test passes another; every read below names `hub` and port 1.
    explicit OneDevice(const testsupport::UsbDeviceModel& model = usbtest::keyboard()) {
        tree.addController(1, 1);
        tree.addDevice("usb1", 1, model);
    }
    // Members are built after the base class, so the tree exists when the host is made from its
    // root.
    FakeHost host{tree.root()};
    platform::UsbHandle hub{"usb1"};
};

} // namespace

// The cases show which answers are refused: fewer than 2 bytes, an odd byte count, a first byte
// other than the count, and a type other than 3. A good answer is kept whole along with its index
// and language.
TEST(UsbDescriptors, StringDescriptorAnswersAreChecked) {
    struct Case {
        Bytes answer;
        const char* line; // null: a good descriptor
    };
    // Each "return value invalid" line gives the byte count plus 12: one byte logs 13, two bytes
    // 14, four bytes 16.
    const Case cases[] = {
        {{6, 3, 'A', 0, 'b', 0}, nullptr},
        {{2, 3}, nullptr},
        {{7, 3, 'A', 0, 'b', 0, 'c'},
         "DD: GetStringDescriptor (DeviceIoControl) failed, result not aligned"},
        {{3}, "DD: GetStringDescriptor (DeviceIoControl) failed, return value invalid 13"},
        {{8, 3, 'A', 0},
         "DD: GetStringDescriptor (DeviceIoControl) failed, return value invalid 16"},
        {{0, 3}, "DD: GetStringDescriptor (DeviceIoControl) failed, return value invalid 14"},
        {{4, 0x24, 'A', 0},
         "DD: GetStringDescriptor (DeviceIoControl) failed, wrong descriptor type 0x24"},
    };
    OneDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "good");
        // The hook answers each request with the case's bytes and success, so the checks see
        // exactly those bytes.
        device.host.answer = [&c](const platform::UsbHandle&, int,
                                  const platform::DescriptorRequest&,
                                  Bytes& bytes) -> std::optional<UsbIo> {
            bytes = c.answer;
            return UsbIo::Ok;
        };
        testsupport::LogCapture capture;
        const auto node = GetStringDescriptor(device.host, device.hub, 1, 2, 0x0409);
        EXPECT_EQ(capture.lines(), c.line != nullptr ? Lines{c.line} : Lines{});
        EXPECT_EQ(node.has_value(), c.line == nullptr);
        if (node) {
            EXPECT_EQ(node->descriptor, c.answer);
            EXPECT_EQ(node->descriptorIndex, 2);
            EXPECT_EQ(node->languageId, 0x0409);
        }
    }

    // A request that fails gives none without a line; a lack of memory has its own line.
    testsupport::LogCapture capture;
    // Without a hook the tree answers, and it has no string 9, so that request fails and logs
    // nothing.
    device.host.answer = nullptr;
    EXPECT_FALSE(GetStringDescriptor(device.host, device.hub, 1, 9, 0x0409));
    // NoMemory is the one failed result here that logs a line.
    device.host.answer = [](const platform::UsbHandle&, int, const platform::DescriptorRequest&,
                            Bytes&) -> std::optional<UsbIo> { return UsbIo::NoMemory; };
    EXPECT_FALSE(GetStringDescriptor(device.host, device.hub, 1, 2, 0x0409));
    EXPECT_EQ(capture.lines(), Lines{"DD: GetStringDescriptor (GlobalAlloc) failed"});
}

// An odd string descriptor met during a full enumeration logs its line, yet enumeration succeeds
// and the device gets a name without its manufacturer text.
TEST(UsbDescriptors, OddStringDescriptorOfADeviceEndsThatIndex) {
    OneDevice device;
    device.host.answer = [](const platform::UsbHandle&, int,
                            const platform::DescriptorRequest& request,
                            Bytes& bytes) -> std::optional<UsbIo> {
        // Request value 0x0301 is string descriptor type 3, index 1.
        if (request.value != 0x0301) // the manufacturer
            return std::nullopt;
        // Five bytes, an odd count, so the read is refused as not aligned.
        bytes = {5, 3, 'A', 0, 'c'};
        return UsbIo::Ok;
    };
    testsupport::LogCapture capture;

    EXPECT_TRUE(enumerateHostControllers());

    EXPECT_EQ(capture.lines(),
              Lines{"DD: GetStringDescriptor (DeviceIoControl) failed, result not aligned"});
    // Without its manufacturer text the device takes its PnP name, the tree's product text.
    EXPECT_EQ(usbtest::cachedName(0x1234, 0x5678), "Keyboard");
}

// The configuration is read in two requests: first the 9-byte header for the total length, then
// the whole; each step's failures have their own line.
TEST(UsbDescriptors, ConfigurationDescriptorAnswersAreChecked) {
    const Bytes good = configuration(0, interface(0, 3, 0) + endpoint);
    struct Case {
        std::optional<Bytes> head;  // the answer to the first request, none: failed
        std::optional<Bytes> whole; // the answer to the second
        const char* line;           // null: the descriptor is answered
    };
    Bytes lying = good;
    // The header's total length, 8, is below the header's own 9 bytes.
    lying[2] = 8; // total length below 9
    // One byte short of the total the header gave.
    Bytes shorter(good.begin(), good.end() - 1);
    Bytes otherTotal = good;
    // The right number of bytes, but its own total length claims one more.
    otherTotal[2] = static_cast<std::uint8_t>(good.size() + 1);
    const Case cases[] = {
        {Bytes(good.begin(), good.begin() + 9), good, nullptr},
        {std::nullopt, good, "DD: GetConfigDescriptor (DeviceIoControl) failed"},
        {Bytes(good.begin(), good.begin() + 8), good,
         "DD: GetConfigDescriptor (DeviceIoControl) failed, bytes invalid"},
        {Bytes(lying.begin(), lying.begin() + 9), good,
         "DD: GetConfigDescriptor (DeviceIoControl) failed, length invalid"},
        {Bytes(good.begin(), good.begin() + 9), std::nullopt,
         "DD: GetConfigDescriptor (DeviceIoControl, 2) failed"},
        {Bytes(good.begin(), good.begin() + 9), shorter,
         "DD: GetConfigDescriptor (DeviceIoControl, 2) failed, lemgth invalid"},
        {Bytes(good.begin(), good.begin() + 9), otherTotal,
         "DD: GetConfigDescriptor (DeviceIoControl, 2) failed, lemgth invalid"},
    };
    OneDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "good");
        device.host.answer = [&c](const platform::UsbHandle&, int,
                                  const platform::DescriptorRequest& request,
                                  Bytes& bytes) -> std::optional<UsbIo> {
            // The fake tells the two requests apart by the asked length, 9 being the header.
            const std::optional<Bytes>& answer = request.length == 9 ? c.head : c.whole;
            if (!answer)
                return UsbIo::Failed;
            bytes = *answer;
            return UsbIo::Ok;
        };
        testsupport::LogCapture capture;
        const auto config = GetConfigDescriptor(device.host, device.hub, 1, 0);
        EXPECT_EQ(capture.lines(), c.line != nullptr ? Lines{c.line} : Lines{});
        // Only the good case gives bytes back, all 25 of them.
        EXPECT_EQ(config, c.line == nullptr ? std::optional<Bytes>(good) : std::nullopt);
    }
}

// With no hook the tree's receiver configuration is read whole; byte 4, the interface count, is 3,
// and index 1 fails since the device has one configuration.
TEST(UsbDescriptors, ConfigurationOfTheTreeIsReadWhole) {
    OneDevice device(usbtest::receiver());
    const auto config = GetConfigDescriptor(device.host, device.hub, 1, 0);
    ASSERT_TRUE(config);
    // Configuration, then three interfaces with one endpoint each.
    EXPECT_EQ(config->size(), 9u + 3 * (9 + 7));
    EXPECT_EQ((*config)[4], 3);
    EXPECT_FALSE(GetConfigDescriptor(device.host, device.hub, 1, 1)); // no second configuration
}

// AreThereStringDescriptors says whether the configuration or any interface names a string index,
// walking descriptor by descriptor within the total length.
TEST(UsbDescriptors, AreThereStringDescriptors) {
    struct Case {
        const char* what;
        Bytes config;
        bool answer;
        const char* line;
    };
    // An interface declared 10 bytes long is refused with a line while 12 is accepted, and a
    // type-7 descriptor of length 8 also logs. Descriptors of length 0 or 1, or that run past the
    // total, stop the walk silently and hide the interface after them; two bytes are too few for a
    // configuration header.
    const Case cases[] = {
        {"no strings", configuration(0, interface(0, 3, 0) + endpoint), false, nullptr},
        {"configuration string", configuration(4, interface(0, 3, 0)), true, nullptr},
        {"interface string", configuration(0, endpoint + interface(0, 3, 5)), true, nullptr},
        {"12-byte interface", configuration(0, interface(0, 3, 5, 12)), true, nullptr},
        {"bad interface length", configuration(0, interface(0, 3, 5, 10)), false,
         "DD: AreThereStringDescriptors failed, invalud length (USB_INTERFACE_DESCRIPTOR)"},
        {"other-speed configuration", configuration(0, {8, 7, 0, 0, 1, 1, 0, 0}), false,
         "DD: AreThereStringDescriptors failed, invalud length"},
        // A zero-length descriptor ends the walk: the interface after it is not seen.
        {"zero length", configuration(0, Bytes{0, 0x24, 0} + interface(0, 3, 5)), false, nullptr},
        {"length one", configuration(0, Bytes{1, 0x24, 0} + interface(0, 3, 5)), false, nullptr},
        // A descriptor that would end past the total length ends the walk too.
        {"overlong", configuration(0, Bytes{200, 0x24, 0} + interface(0, 3, 5)), false, nullptr},
        {"too short for a header", Bytes{9, 2}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture capture;
        EXPECT_EQ(AreThereStringDescriptors(c.config), c.answer);
        EXPECT_EQ(capture.lines(), c.line != nullptr ? Lines{c.line} : Lines{});
    }
}

// GetAllStringDescriptors asks the language list (index 0) first, then each string index named by
// the device descriptor, configuration, interfaces and interface associations, each index once and
// in the order found.
TEST(UsbDescriptors, GetAllStringDescriptorsReadsWhatTheDescriptorsName) {
    struct Case {
        const char* what;
        Bytes config;
        std::vector<int> indexes; // string indexes asked for, after the language list
        const char* line;
    };
    // The keyboard names manufacturer 1, product 2 and serial 3.
    const Case cases[] = {
        {"device strings", configuration(0, interface(0, 3, 0)), {1, 2, 3}, nullptr},
        {"configuration and interfaces",
         configuration(4, interface(0, 3, 5) + endpoint + interface(1, 3, 6)),
         {1, 2, 3, 4, 5, 6},
         nullptr},
        {"an index read once", configuration(2, interface(0, 3, 2)), {1, 2, 3}, nullptr},
        {"interface association",
         configuration(0, Bytes{8, 0x0B, 0, 2, 3, 0, 0, 7} + interface(0, 3, 0)),
         {1, 2, 3, 7},
         nullptr},
        {"short interface association",
         configuration(0, Bytes{7, 0x0B, 0, 2, 3, 0, 7}),
         {1, 2, 3},
         "DD: GetAllStringDescriptors failed, length invalid (USB_IAD_DESCRIPTOR)"},
        {"bad interface",
         configuration(0, interface(0, 3, 5, 10) + interface(1, 3, 6)),
         {1, 2, 3},
         "DD: GetAllStringDescriptors failed, length invalid (USB_INTERFACE_DESCRIPTOR)"},
        {"zero-length descriptor",
         configuration(0, Bytes{0, 0x24, 0, 0} + interface(0, 3, 5)),
         {1, 2, 3},
         nullptr},
        // A video function: indexes 1 to 31 until the first that cannot be read (4 here).
        {"video", configuration(0, interface(0, 0x0E, 0)), {1, 2, 3, 4}, nullptr},
    };
    // An 8-byte interface association names its string at byte 7, here 7, while a 7-byte one is
    // refused with a line. A bad interface or a zero-length descriptor stops the walk before any
    // later index, yet the list still comes back holding the device strings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneDevice device;
        testsupport::LogCapture capture;
        platform::UsbDeviceDescriptor descriptor;
        descriptor.manufacturerIndex = 1;
        descriptor.productIndex = 2;
        descriptor.serialNumberIndex = 3;

        const auto list = GetAllStringDescriptors(device.host, device.hub, 1, descriptor, c.config);

        ASSERT_TRUE(list);
        std::vector<int> expected = c.indexes;
        // Index 0, the language list, is expected before any string.
        expected.insert(expected.begin(), 0);
        EXPECT_EQ(device.host.stringIndexes(), expected);
        EXPECT_EQ(capture.lines(), c.line != nullptr ? Lines{c.line} : Lines{});
        // Whatever the configuration, the device's own texts are in the list.
        EXPECT_EQ(stringDescriptorText(*list, 1, 0x0409), std::optional<std::string>("Acme"));
        EXPECT_EQ(stringDescriptorText(*list, 2, 0x0409), std::optional<std::string>("Keyboard"));
    }
}

// When the language list request (0x0300: type 3, index 0) fails, no string is asked for and the
// call gives none.
TEST(UsbDescriptors, NoLanguageListNoStrings) {
    OneDevice device;
    device.host.answer = [](const platform::UsbHandle&, int,
                            const platform::DescriptorRequest& request,
                            Bytes&) -> std::optional<UsbIo> {
        return request.value == 0x0300 ? std::optional<UsbIo>(UsbIo::Failed) : std::nullopt;
    };
    platform::UsbDeviceDescriptor descriptor;
    descriptor.productIndex = 2;
    EXPECT_FALSE(GetAllStringDescriptors(device.host, device.hub, 1, descriptor,
                                         configuration(0, interface(0, 3, 0))));
    EXPECT_EQ(device.host.stringIndexes(), std::vector<int>{0});
}

// GetStringDescriptors reads one index per language in order and stops at the first failure,
// keeping what it read; a second call over the filled list returns 0 and makes no request.
TEST(UsbDescriptors, GetStringDescriptorsStopsAtTheFirstFailure) {
    OneDevice device;
    // Two languages; the second has no texts.
    StringDescriptorList list;
    // The second language has no text, so its read fails and the result is
    // stringDescriptorsFailed.
    EXPECT_EQ(GetStringDescriptors(device.host, device.hub, 1, 2, {0x0409, 0x0407}, list),
              stringDescriptorsFailed);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(stringDescriptorText(list[0]), std::optional<std::string>("Keyboard"));
    // Read already: nothing is asked again.
    device.host.requests.clear();
    EXPECT_EQ(GetStringDescriptors(device.host, device.hub, 1, 2, {0x0409, 0x0407}, list), 0u);
    EXPECT_TRUE(device.host.requests.empty());
}
