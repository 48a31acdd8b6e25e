/*
 * Exercises the VirtualHere device list: VHGlobalUsbEntryList instances for add, find, remove and
 * dump, and the shared vhDeviceList through the static calls that load a type-325 reply, write
 * JSON, expire pending requests and change states in bulk. Helpers build entries and reply texts,
 * and ChangeLists gathers the disconnected, released and bound lists that loadList derives from
 * the previous list. The fixture empties vhDeviceList before each test by loading an empty reply,
 * because the static calls read and change it. ManualClock sets the time entries are stamped with,
 * and LogCapture records log lines for comparison.
 */
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "VHTestFixtures.h"
#include "runtime/ZonMessage.h"
#include "support/TestSupport.h"

#include <Poco/JSON/Stringifier.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <sstream>
#include <thread>

using namespace zon;

namespace {

std::unique_ptr<VHUsbEntry> entry(int vendorId, int productId, const std::string& address,
                                  int state = VHDevExported) {
    // The path is derived from the address, so address "1.2" gets path "usb-1.2", which the JSON
    // text in JsonArrayOfEnabledEntriesCountsAll expects.
    auto e = std::make_unique<VHUsbEntry>(vendorId, productId, address, "usb-" + address); // path
    e->setState(state);
    return e;
}

// Adds an entry to the device list; the test fails when the list refuses it.
VHUsbEntry* listed(std::unique_ptr<VHUsbEntry> e) {
    // The pointer is taken first because a successful add empties the unique_ptr, as
    // AddRefusesListedIdsAndKeepsOrder shows.
    VHUsbEntry* raw = e.get();
    EXPECT_TRUE(vhDeviceList.add(e));
    return raw;
}

// A device object of a reply.
std::string device(const std::string& address, const std::string& name, int vendorId, int productId,
                   int state) {
    // Name and address are pasted in unescaped, so callers pass plain texts; VHDevEnabled is
    // always 1 and WhiteListComparesUpperCased edits it afterwards.
    return "{\"VHDevAddress\":\"" + address + "\",\"VHDevPrettyName\":\"" + name +
           "\",\"VHDevVendorId\":" + std::to_string(vendorId) +
           ",\"VHDevProductId\":" + std::to_string(productId) +
           ",\"VHDevState\":" + std::to_string(state) + ",\"VHDevEnabled\":1}";
}

ZonMessage reply(const std::vector<std::string>& devices) {
    std::string list;
    for (const auto& d : devices)
        list += (list.empty() ? "" : ",") + d;
    // Devices are joined with commas and no leading one, so two devices give "[d1,d2]" and none
    // gives "[]".
    return ZonMessage("{\"type\":325,\"VHDevList\":[" + list + "]}");
}

struct ChangeLists {
    VHUsbEntries disconnected, released, bound;
    bool load(const ZonMessage& message, const std::vector<std::string>& whiteList = {}) {
        return VHGlobalUsbEntryList::loadList(message, disconnected, released, bound, whiteList);
    }
};

// The device list as "address:state" texts, in list order.
std::vector<std::string> deviceStates() {
    Poco::JSON::Array array;
    // The state is read back as a string, so an entry in state 3 at "1.4" becomes "1.4:3".
    VHGlobalUsbEntryList::writeEntries(array, false);
    std::vector<std::string> states;
    for (unsigned int i = 0; i < array.size(); ++i) {
        auto object = array.getObject(i);
        states.push_back(object->getValue<std::string>("VHDevAddress") + ":" +
                         object->getValue<std::string>("VHDevState"));
    }
    return states;
}

std::vector<std::string> describe(const VHUsbEntries& entries) {
    std::vector<std::string> texts;
    for (const auto& e : entries)
        texts.push_back(e->describe());
    return texts;
}

// Each case starts with an empty device list, also when several run in one process (as under
// a leak checker).
class DeviceList : public testing::Test {
protected:
    void SetUp() override {
        ChangeLists lists;
        // An empty reply makes loadList empty the list; its false answer is ignored here.
        lists.load(reply({}));
    }
};

} // namespace

TEST_F(DeviceList, AddRefusesListedIdsAndKeepsOrder) {
    VHGlobalUsbEntryList list;
    auto first = entry(0x46d, 0x10, "1.4");
    auto sameIds = entry(0x46d, 0x10, "2.1");
    auto sameAddress = entry(0x46d, 0x11, "1.4");
    EXPECT_TRUE(list.add(first));
    // A successful add takes ownership and leaves the caller's pointer empty.
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(list.add(sameIds));
    ASSERT_NE(sameIds, nullptr); // still the caller's
    EXPECT_EQ(list.findByAddress("2.1"), nullptr);
    EXPECT_TRUE(list.add(sameAddress));

    EXPECT_EQ(list.findByAddress("1.4")->productId(), 0x10);
    EXPECT_EQ(list.findByIds(0x46d, 0x11)->address(), "1.4");
    // findByIds takes vendor first, so the swapped pair finds nothing.
    EXPECT_EQ(list.findByIds(0x10, 0x46d), nullptr);
}

TEST_F(DeviceList, RemoveByAddressHandsTheEntryBack) {
    VHGlobalUsbEntryList list;
    auto a = entry(1, 1, "ab");
    auto b = entry(2, 2, "1.4");
    list.add(a);
    list.add(b);
    // Address lookup is case-sensitive: "AB" does not match the listed "ab".
    EXPECT_EQ(list.removeByAddress("AB"), nullptr);
    EXPECT_EQ(list.removeByAddress("1.5"), nullptr);
    std::unique_ptr<VHUsbEntry> removed = list.removeByAddress("1.4");
    ASSERT_NE(removed, nullptr);
    // Without a pretty name, describe starts with the ids as "0x2/0x2".
    EXPECT_EQ(removed->describe(), "0x2/0x2, VendorID: 0x2 ProdID : 0x2 (exported) - enabled");
    EXPECT_EQ(list.findByAddress("1.4"), nullptr);
    EXPECT_NE(list.findByAddress("ab"), nullptr);
    EXPECT_EQ(list.removeByAddress("1.4"), nullptr);
}

TEST_F(DeviceList, PendingRequestsExpireAfter8000ms) {
    // All three entries are stamped at 1000, so the pending ones reach 8000 ms of age at 9000.
    vhtest::ManualClock clock(1000);
    VHUsbEntry* bindRequested = listed(entry(0x46d, 0x10, "1.4", VHDevBindRequested));
    VHUsbEntry* releaseRequested = listed(entry(0x46d, 0x11, "1.5", VHDevReleaseRequested));
    VHUsbEntry* bound = listed(entry(0x46d, 0x12, "1.6", VHDevBound));
    bindRequested->setPrettyName("Receiver");

    testsupport::LogCapture capture;
    clock.set(9000);
    Poco::JSON::Array array;
    // At exactly 8000 ms nothing expires and nothing is logged; toJsonArray returns the count of
    // all three entries.
    EXPECT_EQ(VHGlobalUsbEntryList::toJsonArray(array, false), 3);
    EXPECT_EQ(deviceStates(), (std::vector<std::string>{"1.4:3", "1.5:4", "1.6:2"}));
    EXPECT_TRUE(capture.lines().empty());

    // One millisecond more and both pending requests fall back to state 1, logged as exported, and
    // are stamped 9001; the bound entry keeps its state and its time 1000.
    clock.set(9001);
    VHGlobalUsbEntryList::toJsonArray(array, false);
    EXPECT_EQ(deviceStates(), (std::vector<std::string>{"1.4:1", "1.5:1", "1.6:2"}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "NN: Setting VirtualHere device state from Receiver @ '1.4', VendorID: 0x46d "
                  "ProdID : 0x10 (bind requested) - enabled to exported",
                  "NN: Setting VirtualHere device state from 0x46d/0x11, VendorID: 0x46d "
                  "ProdID : 0x11 (release requested) - enabled to exported"}));
    EXPECT_EQ(bindRequested->stateTime(), 9001);
    EXPECT_EQ(releaseRequested->stateTime(), 9001);
    EXPECT_EQ(bound->stateTime(), 1000);
    // The array was built after the expiry.
    EXPECT_EQ(array.getObject(0)->getValue<int>("VHDevState"), VHDevExported);
}

TEST_F(DeviceList, BulkStateChanges) {
    struct Case {
        bool exported; // setAllExported, else setAllDiscovered
        std::vector<int> before;
        bool changed;
        std::vector<std::string> after;
    };
    // setAllExported turns 0 and 3 into 1 and setAllDiscovered turns 2 and 4 into 0; states 5 and
    // 6 stay, and the answer is true only when some entry changed.
    const std::vector<Case> cases = {
        {true, {}, false, {}},
        {true, {5, 6}, false, {"a:5", "b:6"}},
        {true, {1, 1}, false, {"a:1", "b:1"}},
        {true, {0, 5, 3}, true, {"a:1", "b:5", "c:1"}},
        {false, {0, 0}, false, {"a:0", "b:0"}},
        {false, {2, 6, 4}, true, {"a:0", "b:6", "c:0"}},
    };
    vhtest::ManualClock clock(500);
    for (const auto& c : cases) {
        ChangeLists lists;
        lists.load(reply({})); // empties the list
        std::string address = "a";
        for (int state : c.before) {
            // The vendor id is the address letter's code, so each entry in a case has its own ids
            // and add accepts it.
            listed(entry(address[0], 1, address, state));
            address[0]++;
        }
        clock.set(600);
        EXPECT_EQ(c.exported ? VHGlobalUsbEntryList::setAllExported()
                             : VHGlobalUsbEntryList::setAllDiscovered(),
                  c.changed);
        EXPECT_EQ(deviceStates(), c.after);
        if (!c.before.empty()) {
            EXPECT_EQ(vhDeviceList.findByAddress("a")->stateTime(), 500); // not stamped
        }
        // Resetting to 500 makes the next case's entries start from the same stamp.
        clock.set(500);
    }
}

TEST_F(DeviceList, JsonArrayOfEnabledEntriesCountsAll) {
    for (const std::string address : {"1.1", "1.2", "1.3"}) {
        // The product id is the address's last character code, so "1.2" gets 50, as the expected
        // JSON shows.
        auto e = entry(1, address.back(), address);
        Poco::JSON::Object object;
        object.set("VHDevEnabled", address == "1.2" ? 1 : 0);
        object.set("VHDevAddress", address);
        ASSERT_TRUE(e->fromJson(object));
        listed(std::move(e));
    }
    Poco::JSON::Array enabled;
    // The count covers all three entries, even though only the one marked enabled is written.
    EXPECT_EQ(VHGlobalUsbEntryList::toJsonArray(enabled, true), 3);
    ASSERT_EQ(enabled.size(), 1u);
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(enabled, text);
    EXPECT_EQ(text.str(), "[{\"VHDevAddress\":\"1.2\",\"VHDevEnabled\":1,\"VHDevPath\":\"usb-1.2\","
                          "\"VHDevPrettyName\":\"\",\"VHDevProductId\":50,\"VHDevState\":1,"
                          "\"VHDevVendorId\":1}]");

    Poco::JSON::Array all;
    EXPECT_EQ(VHGlobalUsbEntryList::toJsonArray(all, false), 3);
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(DeviceList, LoadListRefusesAnUnusableMessage) {
    listed(entry(1, 1, "1.4", VHDevBound));
    // A missing or null VHDevList, a non-array, and an array with one non-object element are each
    // refused as a whole, even when a valid device precedes the bad element.
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"{\"type\":325}", "no ZON_MSG_VH_DEVICE_LIST tag"},
        {"{\"type\":325,\"VHDevList\":null}", "no ZON_MSG_VH_DEVICE_LIST tag"},
        {"{\"type\":325,\"VHDevList\":\"none\"}", "ZON_MSG_VH_DEVICE_LIST is no array of objects"},
        {"{\"type\":325,\"VHDevList\":[" + device("2.1", "Pad", 2, 2, 1) + ",7]}",
         "ZON_MSG_VH_DEVICE_LIST is no array of objects"},
    };
    for (const auto& [text, reason] : messages) {
        testsupport::LogCapture capture;
        ChangeLists lists;
        EXPECT_FALSE(lists.load(ZonMessage(text))) << text;
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{
                      "CC: VHGlobalUsbEntryList: Invalid message in loadList, " + reason});
        // A refused message leaves the previous list ("1.4" in state 2) and all three change lists
        // untouched.
        EXPECT_EQ(deviceStates(), std::vector<std::string>{"1.4:2"});
        EXPECT_TRUE(lists.disconnected.empty() && lists.released.empty() && lists.bound.empty());
    }
}

TEST_F(DeviceList, LoadListKeepsValidDevicesInMessageOrder) {
    vhtest::ManualClock clock(100);
    listed(entry(9, 9, "9.9"));
    clock.set(7000);
    ChangeLists lists;
    // The object without an address is skipped, and "1.3" repeats the ids of "1.1" and is dropped;
    // the rest keep message order, state 9 is kept as sent, and the old "9.9" is gone.
    EXPECT_TRUE(
        lists.load(reply({device("1.2", "Pad", 2, 2, 3), "{\"VHDevState\":1}",
                          device("1.1", "Mouse", 1, 1, 9), device("1.3", "Mouse too", 1, 1, 2)})));
    EXPECT_EQ(deviceStates(), (std::vector<std::string>{"1.2:3", "1.1:9"}));
    EXPECT_EQ(vhDeviceList.findByAddress("1.2")->stateTime(), 7000);
    EXPECT_EQ(vhDeviceList.findByAddress("9.9"), nullptr);

    // Nothing valid: the list is emptied and the answer is false.
    EXPECT_FALSE(lists.load(reply({"{\"VHDevPath\":\"p\"}"})));
    EXPECT_TRUE(deviceStates().empty());
    listed(entry(9, 9, "9.9"));
    EXPECT_FALSE(lists.load(reply({})));
    EXPECT_TRUE(deviceStates().empty());
}

TEST_F(DeviceList, LoadListReportsChangesAgainstThePreviousList) {
    struct Case {
        int before; // state of the device at 1.4 in the previous list
        int after;  // its state in the new list; -1: missing
        std::string line;
        std::vector<std::string> disconnected, released, bound;
    };
    const std::string discovered = "Receiver @ '1.4', VendorID: 0x46d ProdID : 0x10 (discovered) "
                                   "- enabled";
    const std::string withoutAddress = "Receiver @ '', VendorID: 0x46d ProdID : 0x10 (discovered) "
                                       "- enabled";
    const std::string boundEntry = "Receiver @ '1.4', VendorID: 0x46d ProdID : 0x10 (bound) - "
                                   "enabled";
    // Each case moves "1.4" from one state to another or drops it from the new reply, and names
    // the log line and the entries each change list should hold.
    const std::vector<Case> cases = {
        {VHDevExported, VHDevBound, "USB device Receiver bound by server", {}, {}, {boundEntry}},
        {VHDevBound,
         VHDevExported,
         "USB device Receiver disconnected by server",
         {},
         {discovered},
         {}},
        {VHDevBound, -1, "USB device Receiver disconnected", {discovered}, {withoutAddress}, {}},
        {VHDevBindRequested,
         -1,
         "USB device Receiver disconnected",
         {discovered},
         {withoutAddress},
         {}},
        {VHDevReleaseRequested, -1, "", {}, {}, {}},
        {VHDevExported, -1, "", {}, {}, {}},
        {VHDevBound, VHDevBound, "", {}, {}, {}},
        {VHDevBindRequested,
         VHDevBound,
         "USB device Receiver bound by server",
         {},
         {},
         {boundEntry}},
    };
    // Debug level is needed for the "DD:" lines to reach the capture.
    testsupport::LoggerAt logger("debug");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        ChangeLists lists;
        ASSERT_TRUE(lists.load(reply({device("1.4", "Receiver", 0x46d, 0x10, c.before),
                                      device("2.1", "Pad", 2, 2, VHDevBound)})));
        // The capture starts after the first load, so only the second load's lines are compared.
        testsupport::LogCapture capture;
        std::vector<std::string> devices = {device("2.1", "Pad", 2, 2, VHDevBound)};
        if (c.after >= 0)
            devices.push_back(device("1.4", "Receiver", 0x46d, 0x10, c.after));
        ChangeLists changes;
        ASSERT_TRUE(changes.load(reply(devices)));
        EXPECT_EQ(describe(changes.disconnected), c.disconnected);
        EXPECT_EQ(describe(changes.released), c.released);
        EXPECT_EQ(describe(changes.bound), c.bound);
        // Released entries carry no path.
        for (const auto& e : changes.released)
            EXPECT_EQ(e->path(), "");
        // With no white list, each device in the new reply logs one adding line, in reply order,
        // before any change line.
        std::vector<std::string> expected = {"DD: No USB device white list, adding entry Pad"};
        if (c.after >= 0)
            expected.push_back("DD: No USB device white list, adding entry Receiver");
        if (!c.line.empty())
            expected.push_back("DD: " + c.line);
        EXPECT_EQ(capture.lines(), expected);
    }
}

TEST_F(DeviceList, WhiteListComparesUpperCased) {
    struct Case {
        std::vector<std::string> whiteList;
        std::string name;
        bool enabled;
    };
    // Name and white-list item are both upper-cased and the item must occur within the name, so
    // "receiver" enables "Usb Receiver 2" but "USB RECEIVER 2 LONG" does not; an empty white list
    // enables every name.
    const std::vector<Case> cases = {
        {{"RECEIVER"}, "Usb receiver 2", true},
        {{"RECEIVER"}, "Mouse", false},
        {{"receiver"}, "Usb Receiver 2", true},
        {{"MOUSE", "Receiver"}, "usb receiver", true},
        {{"USB RECEIVER 2 LONG"}, "Usb receiver 2", false},
        {{""}, "Mouse", true},
        {{""}, "", true},
        {{"MOUSE"}, "", false},
        {{}, "Mouse", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device object says disabled: the white list decides.
        std::string object = device("1.4", c.name, 1, 1, 1);
        // The replaced text "\"VHDevEnabled\":1" is 16 characters: two quotes, twelve letters, the
        // colon and the digit.
        object.replace(object.find("\"VHDevEnabled\":1"), 16, "\"VHDevEnabled\":0");
        ChangeLists lists;
        ASSERT_TRUE(lists.load(reply({object}), c.whiteList));
        EXPECT_EQ(vhDeviceList.findByAddress("1.4")->enabled(), c.enabled);
    }

    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture capture;
    ChangeLists lists;
    // With a white list, each device logs whether the white list enabled it.
    lists.load(reply({device("1.1", "Usb receiver", 1, 1, 1), device("1.2", "Mouse", 2, 2, 1)}),
               {"RECEIVER"});
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"DD: USB device Usb receiver enabled by white list",
                                        "DD: USB device Mouse not present in white list"}));
}

TEST_F(DeviceList, Dump) {
    VHGlobalUsbEntryList list;
    testing::internal::CaptureStdout();
    // An empty list dumps nothing.
    list.dump(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    auto receiver = std::make_unique<VHUsbEntry>(0x46d, 0x10, "1.4", "usb1");
    receiver->setPrettyName("Receiver");
    receiver->setState(VHDevExported);
    // The three-argument entry shows its text as the name with an empty address and starts in the
    // discovered state.
    auto pad = std::make_unique<VHUsbEntry>(2, 3, "Pad");
    list.add(receiver);
    list.add(pad);
    const std::string lines =
        "VirtualHere device 0: Receiver @ '1.4', VendorID: 0x46d ProdID : 0x10 (exported) - "
        "enabled\nVirtualHere device 1: Pad @ '', VendorID: 0x2 ProdID : 0x3 (discovered) - "
        "enabled\n";
    testsupport::LogCapture capture;
    testing::internal::CaptureStdout();
    // Below debug level dump(false) writes nothing anywhere, so the two stdout lines come only
    // from dump(true).
    list.dump(false);
    list.dump(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
    EXPECT_TRUE(capture.lines().empty()); // without a logger the log gets nothing

    testsupport::LoggerAt logger("debug");
    testing::internal::CaptureStdout();
    // At debug level dump(false) sends each line to the log with the "DD: " prefix and nothing to
    // stdout.
    list.dump(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[1],
              "DD: VirtualHere device 1: Pad @ '', VendorID: 0x2 ProdID : 0x3 (discovered) - "
              "enabled");
}

// Several threads change and read the one device list at once; run under a thread sanitizer
// this shows the list's locking, under a leak checker its ownership.
TEST_F(DeviceList, ConcurrentUse) {
    // Six threads run 200 rounds each against vhDeviceList at the same time.
    constexpr int threads = 6;
    constexpr int rounds = 200;
    std::atomic<int> sharedAdded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &sharedAdded] {
            // Every thread offers the same id pair once: the list takes exactly one of them.
            auto shared = entry(0xAAAA, 1, "shared-" + std::to_string(t));
            if (vhDeviceList.add(shared))
                ++sharedAdded;
            for (int r = 0; r < rounds; ++r) {
                const std::string address = std::to_string(t) + "." + std::to_string(r);
                // Ids t+1 and r+2 give every round in every thread its own pair, never 0xAAAA/1,
                // so add must accept each one.
                auto e = entry(t + 1, r + 2, address, VHDevBindRequested);
                if (!vhDeviceList.add(e))
                    ADD_FAILURE() << "refused " << address;
                EXPECT_NE(vhDeviceList.findByIds(t + 1, r + 2), nullptr);
                Poco::JSON::Array array;
                VHGlobalUsbEntryList::toJsonArray(array, r % 2 == 0);
                // The bulk changes touch other threads' entries while they are listed, so each
                // thread finds its own entry by address and not by state.
                if (r % 3 == 0)
                    VHGlobalUsbEntryList::setAllExported();
                else
                    VHGlobalUsbEntryList::setAllDiscovered();
                vhDeviceList.dump(false);
                // Each round removes what it added, so after the join only the one shared entry is
                // left, and toJsonArray counts 1.
                std::unique_ptr<VHUsbEntry> removed = vhDeviceList.removeByAddress(address);
                if (removed == nullptr || removed->address() != address)
                    ADD_FAILURE() << "lost " << address;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(sharedAdded.load(), 1);
    Poco::JSON::Array array;
    EXPECT_EQ(VHGlobalUsbEntryList::toJsonArray(array, false), 1);
}

// The list's size bound follows adds, removals and loads, bounds the array text that a reply
// writes whatever the states and ids, and meets it for the widest ids and state.
TEST_F(DeviceList, JsonSizeBoundFollowsTheList) {
    // The array as a reply writes it, which escapes more than the array's own writer.
    const auto arrayText = [] {
        // The array goes through a real ZonMessage because its text escapes more than the array's
        // own writer; the "VHDevList" key comes first and "type" last, and cutting off both leaves
        // the array text.
        Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
        VHGlobalUsbEntryList::writeEntries(*array, false);
        ZonMessage message(325);
        message.setArray("VHDevList", array);
        const std::string text = message.toString();
        const std::string head = R"({"VHDevList":)";
        const std::string tail = R"(,"type":325})";
        EXPECT_EQ(text.rfind(head, 0), 0u);
        return text.substr(head.size(), text.size() - head.size() - tail.size());
    };
    // For an empty list the bound is exact.
    EXPECT_EQ(vhDeviceList.jsonSizeBound(), arrayText().size());

    // Texts that a reply writes longer than they are: escaped quotes, backslashes and slashes.
    auto widest = std::make_unique<VHUsbEntry>(INT_MIN, INT_MIN, R"(a"b\c/d)", R"(C:\x/"y")");
    widest->setPrettyName(R"(Name "q" \ /)");
    widest->setState(INT_MIN);
    listed(std::move(widest));
    EXPECT_EQ(vhDeviceList.jsonSizeBound(), arrayText().size());

    listed(entry(0x46d, 0x10, "1.4"));
    listed(entry(0x46d, 0x11, "1.5", VHDevBound));
    // With more entries the bound may only be larger than the text.
    EXPECT_GE(vhDeviceList.jsonSizeBound(), arrayText().size());
    const std::size_t withThree = vhDeviceList.jsonSizeBound();

    ASSERT_NE(vhDeviceList.removeByAddress("1.4"), nullptr);
    EXPECT_LT(vhDeviceList.jsonSizeBound(), withThree);
    EXPECT_GE(vhDeviceList.jsonSizeBound(), arrayText().size());
    ASSERT_NE(vhDeviceList.removeByAddress("1.5"), nullptr);
    EXPECT_EQ(vhDeviceList.jsonSizeBound(), arrayText().size());

    ChangeLists lists;
    lists.load(reply({device("2.1", "Receiver", 1, 2, 1)}));
    EXPECT_GE(vhDeviceList.jsonSizeBound(), arrayText().size());
    lists.load(reply({}));
    EXPECT_EQ(vhDeviceList.jsonSizeBound(), arrayText().size());
}

// The longest name's size follows the names listed now: it falls back when the entry that holds
// it is removed, and a load starts it anew.
TEST_F(DeviceList, LongestNameFollowsTheList) {
    EXPECT_EQ(vhDeviceList.longestNameJsonSize(), 0u);
    auto quoted = entry(0x46d, 0x10, "1.4");
    // Four quotes write 8 bytes, plus 2 for the surrounding quotes, giving the 10 expected below.
    quoted->setPrettyName(R"("""")"); // four quotes, written as two bytes each
    listed(std::move(quoted));
    auto plain = entry(0x46d, 0x11, "1.5");
    plain->setPrettyName("Mouse");
    listed(std::move(plain));
    EXPECT_EQ(vhDeviceList.longestNameJsonSize(), 2u + 8u);

    ASSERT_NE(vhDeviceList.removeByAddress("1.4"), nullptr);
    // The remaining longest is "Mouse": 5 bytes plus 2 quotes gives 7.
    EXPECT_EQ(vhDeviceList.longestNameJsonSize(), 2u + 5u);

    ChangeLists lists;
    lists.load(reply({device("2.1", "Receiver", 1, 2, 1)}));
    // The load starts anew from the new names: "Receiver" gives 8 plus 2, and an empty load brings
    // it back to 0.
    EXPECT_EQ(vhDeviceList.longestNameJsonSize(), 2u + 8u);
    lists.load(reply({}));
    EXPECT_EQ(vhDeviceList.longestNameJsonSize(), 0u);
}
