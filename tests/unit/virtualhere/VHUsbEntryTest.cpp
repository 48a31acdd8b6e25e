/*
 * Tests VHUsbEntry: its JSON round trip through toJson and fromJson, how fromJson judges each key
 * of a reply and what it logs, the states its constructors choose and the clock time they stamp,
 * the state and name texts, and stripNonPrintable. Replies are built as text by deviceObject from
 * one well-formed device object with a single key replaced or removed, then parsed with Poco and
 * handed to fromJson. Log output is compared line by line through LogCapture, and time is set
 * through the ManualClock fixture. One test switches the process-wide VirtualHere client flag,
 * which decides the state of new entries, and switches it back before it ends.
 */
#include "common/virtualhere/VHUsbEntry.h"
#include "VHTestFixtures.h"
#include "support/TestSupport.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace zon;

namespace {

// Parses a reply text that must hold one JSON object and gives that object's pointer; every text
// passed here is one object.
Poco::JSON::Object::Ptr parseObject(const std::string& text) {
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

// Writes the object without whitespace; keys come out in key order, not insertion order, which is
// why "Other" leads the expected text in JsonObjectBothWays.
std::string jsonText(const Poco::JSON::Object& object) {
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(object, out);
    return out.str();
}

// A device object of a reply with every key well formed; `key` gets `value` instead (an
// empty value removes the key).
std::string deviceObject(const std::string& key = "", const std::string& value = "") {
    // Values are JSON text as it appears in the reply: strings keep their quotes, and 1133 and 16
    // are 0x46d and 0x10 in decimal.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"VHDevAddress", "\"1.4\""},         {"VHDevEnabled", "1"},    {"VHDevPath", "\"usb1\""},
        {"VHDevPrettyName", "\"Receiver\""}, {"VHDevProductId", "16"}, {"VHDevState", "1"},
        {"VHDevVendorId", "1133"},
    };
    std::string text = "{";
    // Records whether `key` named one of the fields, so that an unknown key is appended after the
    // loop instead.
    bool replaced = false;
    for (const auto& [k, v] : fields) {
        if (k == key) {
            replaced = true;
            // An empty replacement drops the field, e.g. deviceObject("VHDevAddress") gives an
            // object without an address.
            if (value.empty())
                continue; // removes the key
        }
        // A comma goes before every field but the first, since text.size() is 1 only while the
        // opening brace alone is there. Example: deviceObject("VHDevState", "9") writes the state
        // as 9 in its own place and keeps the other six fields.
        text += (text.size() > 1 ? "," : "") + ("\"" + k + "\":") + (k == key ? value : v);
    }
    // A key not among the fields is appended last with the value as given.
    if (!replaced && !key.empty())
        text += ",\"" + key + "\":" + value;
    return text + "}";
}

} // namespace

// toJson writes every VHDev key over what the object held, replacing the stale "old" address, and
// leaves a foreign key such as "Other" alone; fromJson reads the result back into an entry that
// describes itself the same way.
TEST(VHUsbEntry, JsonObjectBothWays) {
    VHUsbEntry entry(0x46d, 0x10, "1.4", "usb1");
    entry.setPrettyName("Receiver");
    entry.setState(VHDevBindRequested);
    Poco::JSON::Object object;
    object.set("VHDevAddress", "old");
    object.set("Other", 7);
    entry.toJson(object);
    // VHDevBindRequested goes out as state 3, and the enabled flag as the number 1.
    EXPECT_EQ(jsonText(object),
              "{\"Other\":7,\"VHDevAddress\":\"1.4\",\"VHDevEnabled\":1,\"VHDevPath\":\"usb1\","
              "\"VHDevPrettyName\":\"Receiver\",\"VHDevProductId\":16,\"VHDevState\":3,"
              "\"VHDevVendorId\":1133}");

    // Starts from zero ids and an empty name, so equal descriptions can only come from what
    // fromJson read.
    VHUsbEntry read(0, 0, "");
    EXPECT_TRUE(read.fromJson(object));
    EXPECT_EQ(read.describe(), entry.describe());
    EXPECT_EQ(read.path(), "usb1");

    // A disabled entry travels as 0 and comes back disabled.
    VHUsbEntry disabled(0, 0, "");
    EXPECT_TRUE(disabled.fromJson(*parseObject(deviceObject("VHDevEnabled", "0"))));
    EXPECT_FALSE(disabled.enabled());
    Poco::JSON::Object again;
    disabled.toJson(again);
    EXPECT_EQ(again.getValue<int>("VHDevEnabled"), 0);
}

// Each case changes one key of a well-formed object and checks both fromJson's verdict and the
// exact log lines; the first case changes nothing and is valid and silent.
TEST(VHUsbEntry, FromJsonJudgesEachKey) {
    struct Case {
        std::string key; // key replaced (value empty: key removed)
        std::string value;
        bool valid;
        std::vector<std::string> lines;
    };
    // 3073 printable characters, which the case below expects to be refused with its length in the
    // line.
    const std::string pretty3073 = "\"" + std::string(3073, 'n') + "\"";
    // 3072 characters plus two escaped tabs: 3074 in the reply but 3072 once the tabs are
    // stripped, and the case expects it valid, so the length is judged after stripping.
    const std::string pretty3072Tabs = "\"" + std::string(3072, 'n') + "\\t\\t\"";
    const std::string reject = "EE: Rejecting potentially corrupted input, ";
    // A missing or null address fails without a line. A non-printable byte in the address or path
    // fails with a line giving its 0-based position: the tab in "1.\t4" sits at index 2. Ids as
    // numeric strings pass ("12"), while other strings and the out-of-range 99999999999 fail.
    // Unknown state 9 is valid but a string state is not. A bad enabled value only warns.
    const std::vector<Case> cases = {
        {"", "", true, {}},
        {"VHDevAddress", "", false, {}},
        {"VHDevAddress", "null", false, {}},
        {"VHDevAddress",
         "\"1.\\t4\"",
         false,
         {reject + "invalid character at postion 2, argument: dev-address"}},
        {"VHDevProductId", "\"abc\"", false, {"EE: Can't parse usb product id"}},
        {"VHDevProductId", "\"12\"", true, {}},
        {"VHDevVendorId", "\"x\"", false, {"EE: Can't parse usb vendor id"}},
        {"VHDevVendorId", "99999999999", false, {"EE: Can't parse usb vendor id"}},
        {"VHDevPath",
         "\"usb\\u0080\"",
         false,
         {reject + "invalid character at postion 3, argument: dev-path"}},
        {"VHDevPath", "\"\"", true, {}},
        {"VHDevPrettyName", "\"Usb\\tRe\\u00e9ceiver\\n\"", true, {}},
        {"VHDevPrettyName", pretty3072Tabs, true, {}},
        {"VHDevPrettyName", pretty3073, false, {reject + "length 3073, argument: usb-pretty-name"}},
        {"VHDevState", "9", true, {}},
        {"VHDevState", "\"bound\"", false, {"EE: Can't parse device state"}},
        {"VHDevEnabled", "\"abc\"", true, {"WW: Can't parse device enabled state"}},
        {"VHDevEnabled", "true", true, {}},
    };
    for (const auto& c : cases) {
        const std::string text = deviceObject(c.key, c.value);
        // Only the first 200 characters, so the cases with 3 KB names keep the failure message
        // short.
        SCOPED_TRACE(text.substr(0, 200));
        // A fresh capture and entry per case, so each case's lines are compared alone.
        testsupport::LogCapture capture;
        VHUsbEntry entry(0, 0, "");
        EXPECT_EQ(entry.fromJson(*parseObject(text)), c.valid);
        EXPECT_EQ(capture.lines(), c.lines);
    }
}

// fromJson stores the fields it reads, strips the pretty name, keeps unknown states and leaves the
// state time alone.
TEST(VHUsbEntry, FromJsonStoresWhatItReads) {
    // The clock reads 100 when the entry is built, so 100 is its stamp.
    vhtest::ManualClock clock(100);
    VHUsbEntry entry(1, 2, "");
    // Moved to 500 before the read: if fromJson stamped the state, stateTime would read 500.
    clock.set(500);
    ASSERT_TRUE(entry.fromJson(
        *parseObject(deviceObject("VHDevPrettyName", "\"Usb\\tRe\\u00e9ceiver\\n\""))));
    // The tab, both UTF-8 bytes of the é and the newline are dropped.
    EXPECT_EQ(entry.prettyName(), "UsbReceiver");
    EXPECT_EQ(entry.address(), "1.4");
    EXPECT_EQ(entry.vendorId(), 1133);
    EXPECT_EQ(entry.productId(), 16);
    EXPECT_EQ(entry.stateTime(), 100); // reading a state does not stamp it

    VHUsbEntry unknown(0, 0, "");
    ASSERT_TRUE(unknown.fromJson(*parseObject(deviceObject("VHDevState", "9"))));
    EXPECT_EQ(unknown.state(), 9);

    VHUsbEntry badEnabled(0, 0, "");
    // As in FromJsonJudgesEachKey the bad enabled value only warns, but the entry ends disabled.
    EXPECT_TRUE(badEnabled.fromJson(*parseObject(deviceObject("VHDevEnabled", "\"abc\""))));
    EXPECT_FALSE(badEnabled.enabled());

    // Absent keys keep what the constructor set.
    VHUsbEntry partial(7, 8, "name");
    // Only the address is in the reply; vendor 7, product 8 and pretty name "name" stay from the
    // three-argument constructor, and the state stays discovered.
    ASSERT_TRUE(partial.fromJson(*parseObject("{\"VHDevAddress\":\"2.1\"}")));
    EXPECT_EQ(partial.describe(),
              "name @ '2.1', VendorID: 0x7 ProdID : 0x8 (discovered) - enabled");
    EXPECT_EQ(partial.path(), "");
}

// States 0 to 6 have names; any other value, negative and INT_MIN included, is "unknown".
TEST(VHUsbEntry, StateNames) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "discovered"},        {1, "exported"}, {2, "bound"},         {3, "bind requested"},
        {4, "release requested"}, {5, "ignored"},  {6, "error"},         {7, "unknown"},
        {9, "unknown"},           {-1, "unknown"}, {INT_MIN, "unknown"},
    };
    for (const auto& [state, name] : names)
        EXPECT_EQ(deviceStateName(state), name) << state;
}

// The five-argument constructor takes its state from the event code text matched exactly: "1" is
// discovered, "3" is bound, and anything else, even "01" or "3 ", is error. Each form stamps the
// clock time at construction.
TEST(VHUsbEntry, ConstructorsSetStateAndStamp) {
    vhtest::ManualClock clock(1234);
    // The event code is not the state number: code "2" gives error, not bound.
    const std::vector<std::pair<std::string, int>> codes = {
        {"1", VHDevDiscovered}, {"3", VHDevBound}, {"2", VHDevError},
        {"01", VHDevError},     {"", VHDevError},  {"3 ", VHDevError},
    };
    for (const auto& [code, state] : codes) {
        VHUsbEntry entry(1, 2, "1.4", "Name", code);
        EXPECT_EQ(entry.state(), state) << code;
        EXPECT_EQ(entry.stateTime(), 1234);
        EXPECT_TRUE(entry.enabled());
        EXPECT_EQ(entry.path(), "");
        EXPECT_EQ(entry.prettyName(), "Name");
        EXPECT_EQ(entry.deviceClass() + entry.deviceSubClass(), 0);
    }

    // Without a VirtualHere client new entries start discovered, with one exported; the event
    // code decides alone.
    testsupport::LogCapture capture;
    EXPECT_EQ(VHUsbEntry(1, 2, "1.4", "usb1").state(), VHDevDiscovered);
    EXPECT_EQ(VHUsbEntry(1, 2, "Name").state(), VHDevDiscovered);
    // The false argument asks for no debug line, so the capture stays empty, as checked below.
    onVHClientConnected(false);
    EXPECT_TRUE(vhClientConnected);
    EXPECT_EQ(VHUsbEntry(1, 2, "1.4", "usb1").state(), VHDevExported);
    EXPECT_EQ(VHUsbEntry(1, 2, "Name").state(), VHDevExported);
    EXPECT_EQ(VHUsbEntry(1, 2, "1.4", "Name", "1").state(), VHDevDiscovered);
    // Switched back so the rest of the tests build discovered entries again.
    onVHClientDisconnected(false);
    EXPECT_FALSE(vhClientConnected);
    EXPECT_EQ(VHUsbEntry(1, 2, "Name").state(), VHDevDiscovered);
    EXPECT_TRUE(capture.lines().empty());

    VHUsbEntry entry(1, 2, "1.4", "usb1");
    // setState stamps the clock time of its call, 9000, and not the construction time 1234.
    clock.set(9000);
    entry.setState(VHDevBindRequested);
    EXPECT_EQ(entry.stateTime(), 9000);
}

// isBound holds only for state 2 (bound); isBoundOrRequested holds for 2 and for 3 (bind
// requested).
TEST(VHUsbEntry, BoundTests) {
    const std::vector<std::tuple<int, bool, bool>> states = {
        {0, false, false}, {1, false, false}, {2, true, true},   {3, false, true},
        {4, false, false}, {5, false, false}, {6, false, false},
    };
    for (const auto& [state, bound, boundOrRequested] : states) {
        VHUsbEntry entry(1, 2, "x");
        entry.setState(state);
        EXPECT_EQ(entry.isBound(), bound) << state;
        EXPECT_EQ(entry.isBoundOrRequested(), boundOrRequested) << state;
    }
}

// The client callbacks write a debug line only when passed true and only while a logger at debug
// level exists.
TEST(VHUsbEntry, ClientFlagLines) {
    {
        testsupport::LogCapture capture;
        onVHClientConnected(true);
        onVHClientDisconnected(true);
        EXPECT_TRUE(capture.lines().empty()); // debug lines need a logger
    }
    // With the debug logger in place, only the two calls passing true write lines.
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture capture;
    onVHClientConnected(true);
    onVHClientDisconnected(true);
    onVHClientConnected(false);
    onVHClientDisconnected(false);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"DD:    vhClient connected",
                                                         "DD:    vhClient disconnected"}));
}

// displayName is the pretty name and the quoted address when there is a pretty name, else
// vendor/product in lower-case hex; describe adds the ids, the state name and the enabled flag.
TEST(VHUsbEntry, DisplayNameAndDescription) {
    struct Case {
        VHUsbEntry entry;
        std::string display;
        std::string description;
    };
    VHUsbEntry disabled(0x46d, 0x10, "");
    // fromJson fails for lack of an address, yet the expected texts below show the entry disabled
    // and in state 6 (error) afterwards.
    ASSERT_FALSE(disabled.fromJson(*parseObject("{\"VHDevEnabled\":0,\"VHDevState\":6}")));
    VHUsbEntry exported(0x46d, 0x10, "1.4", "usb1");
    exported.setPrettyName("Receiver");
    exported.setState(VHDevExported);
    VHUsbEntry bigIds(0xffff, 0, "1.4", "usb1");
    // 77 lies outside the named states, so its description says unknown.
    bigIds.setState(77);
    const std::vector<Case> cases = {
        {exported, "Receiver @ '1.4'",
         "Receiver @ '1.4', VendorID: 0x46d ProdID : 0x10 (exported) - enabled"},
        {VHUsbEntry(0x46d, 0x10, "Receiver"), "Receiver @ ''",
         "Receiver @ '', VendorID: 0x46d ProdID : 0x10 (discovered) - enabled"},
        {disabled, "0x46d/0x10", "0x46d/0x10, VendorID: 0x46d ProdID : 0x10 (error) - disabled"},
        {bigIds, "0xffff/0x0", "0xffff/0x0, VendorID: 0xffff ProdID : 0x0 (unknown) - enabled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.displayName(), c.display);
        EXPECT_EQ(c.entry.describe(), c.description);
    }
}

// stripNonPrintable edits its argument in place and keeps the remaining bytes in order. In these
// cases space and '~' stay, while tab, CR, LF, DEL, NUL and bytes from 0x80 up go, so both bytes
// of a UTF-8 é are dropped.
TEST(StripNonPrintable, KeepsPrintableBytesInOrder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" Usb ~Mouse ", " Usb ~Mouse "},
        {"\tUsb\r\nMouse\x7f", "UsbMouse"},
        {"Caf\xc3\xa9 Mouse", "Caf Mouse"},
        {std::string("a\0b", 3), "ab"},
        {"\x80\xff", ""},
    };
    // Bound by value, since the cases are const and the call changes `text`.
    for (auto [text, stripped] : cases) {
        stripNonPrintable(text);
        EXPECT_EQ(text, stripped);
    }
}
