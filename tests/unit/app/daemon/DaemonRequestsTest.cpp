/*
 * Drives DaemonRequestHandler with JSON requests and checks its replies. Reply shows each reply's
 * one status record as kind/code/text and its device list as address:state:name. Before each test
 * the fixture resets the daemon's shared state. It hands the handler an environment of lambdas
 * that record naming calls and sleeps and report a server state set by the test, and a hand-set
 * clock drives the timeouts. The requests cover server events, connecting and releasing a device,
 * client and tunnel events, status and list requests, and malformed input. Globals such as
 * vhConnectionId and statusQueue are read directly.
 */
#include "app/daemon/DaemonDevices.h"
#include "app/daemon/DaemonRequestHandler.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/StatusRecords.h"
#include "common/virtualhere/VHServerEvents.h"
#include "common/virtualhere/VHUsbEntry.h"
#include "runtime/MessageVocabulary.h"
#include "support/DaemonTestState.h"
#include "support/LinkRequests.h"
#include "support/LinkTestSupport.h"
#include "support/TestSupport.h"
#include "unit/virtualhere/VHTestFixtures.h"

#include <gtest/gtest.h>

using namespace zon;
using testsupport::clientEvent;
using testsupport::deviceEvent;
using testsupport::deviceRequest;
using testsupport::listDevices;
using testsupport::LogCapture;
using testsupport::statusRequest;

namespace {

// These are the ids that deviceEvent sends when none are given, as the records' 0x46d/0x10 and the
// first naming call show.
constexpr int vendor = 0x46d;
constexpr int product = 0x10;

using Reply = testsupport::LinkReply;

// The event reader's compile-time lookup: a key of another group has no place in the group
// (the list's count, which the reader refuses to compile), a key of the group has its own.
static_assert(vhEventArgumentIndex(VHEventGroup::ClientConnect, msgkey::kVHReason) == 2);
// Here 4 is the Device group's count, since the client address is not one of its keys. The path,
// its last key, has index 3.
static_assert(vhEventArgumentIndex(VHEventGroup::Device, msgkey::kVHClientIP) == 4);
// The reason is the disconnect group's own key at index 2. The connect group, which lacks it,
// gives 2 as its count for the same key.
static_assert(vhEventArgumentIndex(VHEventGroup::ClientDisconnect, msgkey::kVHReason) == 2);
static_assert(vhEventArgumentIndex(VHEventGroup::Device, msgkey::kVHDevPath) == 3);

// The daemon's requests against stand-ins for device naming and the VirtualHere server, with
// the entries' clock set by hand.
class DaemonRequests : public testing::Test {
protected:
    // Each test starts from the state resetDaemonState sets, so no device or record carries over
    // between tests.
    void SetUp() override { testsupport::resetDaemonState(); }

    DaemonEnvironment environment() {
        DaemonEnvironment env;
        // Records each call's ids and answers from names in turn.
        env.deviceName = [this](int vendorId, int productId, const std::string&,
                                const std::string&) {
            nameCalls.emplace_back(vendorId, productId);
            // The index is capped at the last answer: with three answers, calls 1, 2, 3 and 4 read
            // indexes 0, 1, 2 and 2. names must hold at least one answer.
            const std::size_t index = std::min(nameCalls.size(), names.size()) - 1;
            return names[index];
        };
        env.isVHServerRunning = [this] { return serverRunning; };
        env.vhServerName = [] { return std::string("morvik-host"); };
        env.vhState = [this] { return vhState; };
        // Sleeps are recorded, not waited, so retry delays can be counted without slowing the
        // test.
        env.sleep = [this](int ms) { sleeps.push_back(ms); };
        return env;
    }

    // The reply to a request that must be answered.
    Reply send(const std::string& request) {
        // Every request passed to send must be answered and must not be marked as the last
        // request.
        const DaemonRequestResult result = handler.handleRequest(request);
        EXPECT_TRUE(result.reply.has_value()) << request;
        EXPECT_FALSE(result.lastRequest) << request;
        return Reply::parse(result.reply.value_or(listDevicesReplyOfNothing));
    }

    // The single device's state after the request.
    int stateOf(const std::string& address) { return findDevice(address)->state(); }

    // Answers of the naming stand-in in turn, the last one repeated.
    std::vector<std::string> names{"Logitech Mouse"};
    std::vector<std::pair<int, int>> nameCalls;
    std::vector<int> sleeps;
    bool serverRunning = true;
    int vhState = 4;
    // The clock starts at 1,000,000 ms, and tests move it with advance() to cross timeouts.
    vhtest::ManualClock clock{1000000};
    // The handler is declared after the fields the lambdas read, so names, the counters and the
    // flags exist when it is built from environment().
    DaemonRequestHandler handler{environment()};

private:
    const std::string listDevicesReplyOfNothing =
        R"({"VHDevList":[],"VHErrCode":-1,"VHErrMsg":"no reply","VHErrType":-1,"type":325})";
};

} // namespace

TEST_F(DaemonRequests, ListOfNothingIsExactAndNotLogged) {
    testsupport::LoggerAt logger("debug");
    LogCapture capture;
    // With nothing listed and nothing queued, the reply is the empty list with code 0 and empty
    // text. A list request writes no '=> message:' line, even at debug.
    const DaemonRequestResult result = handler.handleRequest(listDevices);
    EXPECT_EQ(result.reply,
              R"({"VHDevList":[],"VHErrCode":0,"VHErrMsg":"","VHErrType":0,"type":325})");
    EXPECT_FALSE(capture.contains("=> message:"));
}

TEST_F(DaemonRequests, EachReplyTakesTheOldestRecordButAFatalOneStays) {
    // Each reply removes the oldest queued record: the information one first, then the error,
    // whose empty text is filled from its code 5. An empty queue gives 0/0/.
    addStatusRecord(StatusInformation, 0, "first");
    addStatusRecord(StatusError, 5, "");
    EXPECT_EQ(send(listDevices).record(), "1/0/first");
    EXPECT_EQ(send(listDevices).record(), "2/5/Device not found");
    EXPECT_EQ(send(listDevices).record(), "0/0/");

    // A fatal record is never removed, so it answers every later request, and the information
    // record queued behind it is never sent.
    addStatusRecord(StatusFatal, 8, "");
    addStatusRecord(StatusInformation, 0, "never told");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(deviceEvent("onBind", "1")).record(), "4/8/Service process is not elevated");
}

TEST_F(DaemonRequests, DeviceEventsOnOneAddress) {
    // In 'address:state:name', state 2 is bound, 0 discovered and 1 exported. A device bound
    // before it was named has no name.
    const std::string bound = "0x46d/0x10, VendorID: 0x46d ProdID : 0x10 (bound) - enabled";
    // The steps run in order on address 1. A second onBind only sets the state, onEnumeration
    // names the device and makes it discovered, onReset changes nothing and records an empty text,
    // and a second unplug finds nothing to delete.
    const struct {
        std::string event;
        std::string record;
        std::vector<std::string> devices;
    } steps[] = {
        {"onBind", "1/0/Added new bound device into list (onBind): " + bound, {"1:2:"}},
        {"onBind", "1/0/Set device to 'bound' (onBind): " + bound, {"1:2:"}},
        {"onEnumeration",
         "1/0/Pushed new device into list: Logitech Mouse @ '1', VendorID: 0x46d ProdID : 0x10 "
         "(discovered) - enabled",
         {"1:0:Logitech Mouse"}},
        {"onUnbind",
         "1/0/Updated device in list (unbind): Logitech Mouse @ '1', VendorID: 0x46d ProdID : "
         "0x10 (exported) - enabled",
         {"1:1:Logitech Mouse"}},
        {"onReset", "1/0/", {"1:1:Logitech Mouse"}},
        {"onDeviceUnplug",
         "1/0/Deleting unplugged device: Logitech Mouse @ '1', VendorID: 0x46d ProdID : 0x10 "
         "(exported) - enabled",
         {}},
        {"onDeviceUnplug", "1/0/Deleting unplugged device, device already removed", {}},
        {"onUnbind",
         "1/0/Added new exported device into list (unbind): 0x46d/0x10, VendorID: 0x46d ProdID : "
         "0x10 (discovered) - enabled",
         {"1:0:"}},
    };
    // The last step adds address 1 again from onUnbind. With no client connected it is listed as
    // discovered, not exported.
    for (const auto& step : steps) {
        const Reply reply = send(deviceEvent(step.event, "1"));
        EXPECT_EQ(reply.record(), step.record) << step.event;
        EXPECT_EQ(reply.devices(), step.devices) << step.event;
    }
}

TEST_F(DaemonRequests, EnumerationReplacesTheEntryAtItsAddress) {
    // The second enumeration at the same address replaces the entry under the new name. The debug
    // line shows that the old entry was found first.
    send(deviceEvent("onEnumeration", "1"));
    names = {"Renamed Mouse"};
    nameCalls.clear();
    testsupport::LoggerAt logger("debug");
    LogCapture capture;
    EXPECT_EQ(send(deviceEvent("onEnumeration", "1")).devices(),
              std::vector<std::string>{"1:0:Renamed Mouse"});
    EXPECT_TRUE(capture.has("DD: Found device in list: Logitech Mouse @ '1', VendorID: 0x46d "
                            "ProdID : 0x10 (discovered) - enabled"));
}

TEST_F(DaemonRequests, SameIdsAtAnotherAddressAreRefusedAndSaidSo) {
    // Another address with the same vendor and product ids is refused for onEnumeration, onBind
    // and onUnbind alike, and the list keeps only address 1.
    send(deviceEvent("onEnumeration", "1"));
    const std::string second = "Logitech Mouse @ '2', VendorID: 0x46d ProdID : 0x10";
    EXPECT_EQ(send(deviceEvent("onEnumeration", "2")).record(),
              "1/0/Device already listed with same ids, not added: " + second +
                  " (discovered) - enabled");
    const Reply bind = send(deviceEvent("onBind", "3"));
    EXPECT_EQ(bind.record(), "1/0/Device already listed with same ids, not added: 0x46d/0x10, "
                             "VendorID: 0x46d ProdID : 0x10 (bound) - enabled");
    EXPECT_EQ(send(deviceEvent("onUnbind", "4"))
                  .record()
                  .rfind("1/0/Device already listed with same ids, not added: ", 0),
              0u);
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1:0:Logitech Mouse"});
}

TEST_F(DaemonRequests, NamingTriesThreeTimesWhileTheNameIsTheFallback) {
    // Naming returns this text when it knows no better, and naming is retried while this text
    // comes back.
    const std::string fallback = "USB Device (0x46d, 0x10)";
    const struct {
        std::vector<std::string> answers;
        std::size_t calls;
        std::size_t sleeps;
        std::string name;
    } cases[] = {
        {{"Mouse"}, 1, 0, "Mouse"},
        {{fallback, fallback, "Mouse"}, 3, 2, "Mouse"},
        {{fallback}, 3, 3, fallback},
    };
    // Each case starts from an empty list. A good first answer needs one call and no sleep. Two
    // fallbacks and then a name take three calls and two 20 ms sleeps. Three fallbacks keep the
    // fallback after three calls and three sleeps, so a sleep follows every failed try.
    for (const auto& c : cases) {
        testsupport::resetDaemonState();
        names = c.answers;
        nameCalls.clear();
        sleeps.clear();
        EXPECT_EQ(send(deviceEvent("onEnumeration", "7")).devices(),
                  std::vector<std::string>{"7:0:" + c.name});
        EXPECT_EQ(nameCalls.size(), c.calls);
        EXPECT_EQ(sleeps, std::vector<int>(c.sleeps, 20));
        EXPECT_EQ(nameCalls.front(), std::make_pair(vendor, product));
    }
    // Binding and releasing name nothing.
    nameCalls.clear();
    // onBind and onUnbind, with ids 1/2 and 3/4 so neither is a duplicate, make no naming call.
    send(deviceEvent("onBind", "8", 1, 2));
    send(deviceEvent("onUnbind", "9", 3, 4));
    EXPECT_TRUE(nameCalls.empty());
}

TEST_F(DaemonRequests, MissingOrIllTypedKeysGiveTheirRecordAndChangeNothing) {
    const struct {
        std::string request;
        std::string text;
    } cases[] = {
        {R"({"type":322})", "Start server command parameter missing"},
        {R"({"type":322,"VHSvrEvent":null})", "Start server command parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevVendorId":1,"VHDevProductId":2,"VHDevPath":"p"})",
         "Command address parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":{"a":1},"VHDevVendorId":1,"VHDevProductId":2,"VHDevPath":"p"})",
         "Command address parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1","VHDevVendorId":1,"VHDevPath":"p"})",
         "Command prod-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1","VHDevProductId":"x","VHDevVendorId":1,"VHDevPath":"p"})",
         "Command prod-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1","VHDevProductId":2,"VHDevVendorId":4294967296,"VHDevPath":"p"})",
         "Command vend-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onEnumeration","VHDevAddress":"1","VHDevProductId":2,"VHDevVendorId":1})",
         "Command dev-path parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onEnumeration","VHDevAddress":"1","VHDevProductId":2,"VHDevVendorId":1,"VHDevPath":[1]})",
         "Command dev-path parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientConnect","VHConnectionID":"5"})",
         "Connect command ip parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientConnect","VHClientIP":"10.0.0.7"})",
         "Connect command conn-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientConnect","VHClientIP":"10.0.0.7","VHConnectionID":"abc"})",
         "Connect command conn-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientDisconnect","VHConnectionID":"5","VHReason":"r"})",
         "Disconnect command ip parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientDisconnect","VHClientIP":"i","VHConnectionID":null,"VHReason":"r"})",
         "Disconnect command conn-id parameter missing"},
        {R"({"type":322,"VHSvrEvent":"onClientDisconnect","VHClientIP":"i","VHConnectionID":"5"})",
         "Disconnect command reason parameter missing"},
        {R"({"type":326})", "Connect VH address parameter missing"},
        {R"({"type":326,"VHDevAddress":[]})", "Connect VH address parameter missing"},
        {R"({"type":327,"VHDevAddress":null})", "Disconnect VH address parameter missing"},
    };
    // One device at address 1 and a connection 5 are set up so the loop can show that a refused
    // request changes neither.
    send(deviceEvent("onUnbind", "1"));
    vhConnectionId = 5;
    vhClntConnected = true;
    for (const auto& c : cases) {
        const Reply reply = send(c.request);
        // Each fault gives kind 2 and code 21. A null, an object, an array or a string where a
        // number is needed counts as missing, and so does a vendor id of 4294967296, one past the
        // 32-bit unsigned range.
        EXPECT_EQ(reply.record(), "2/21/" + c.text) << c.request;
        EXPECT_EQ(reply.devices(), std::vector<std::string>{"1:0:"}) << c.request;
    }
    // No fault changes the connection id or the connected flag.
    EXPECT_EQ(vhConnectionId, 5);
    EXPECT_TRUE(vhClntConnected);
}

// The texts that the daemon keeps or sends back pass the forwarder's check of outside texts:
// one that fails it counts as missing, so no reply grows past what a client reads and no listed
// address holds what an event run could not send.
TEST_F(DaemonRequests, OutsideTextsThatFailTheForwardersCheckCountAsMissing) {
    // 3073 bytes is one past the limit of 3072.
    const std::string longText(3073, 'a');
    auto onBind = [](const std::string& address, const std::string& path) {
        return deviceEvent("onBind", address, 1, 2, path);
    };
    const struct {
        std::string request;
        std::string text;
        std::string
            line; // the refusal's error line, after "EE: Rejecting potentially corrupted input, "
    } cases[] = {
        {onBind(longText, "p"), "Command address parameter missing",
         "length 3073, argument: dev-address"},
        {onBind("1-\\n2", "p"), "Command address parameter missing",
         "invalid character at postion 2, argument: dev-address"},
        {onBind("\\u00e9", "p"), "Command address parameter missing",
         "invalid character at postion 0, argument: dev-address"},
        {onBind("7", longText), "Command dev-path parameter missing",
         "length 3073, argument: dev-path"},
        {onBind("7", "usb\\t1"), "Command dev-path parameter missing",
         "invalid character at postion 3, argument: dev-path"},
        {R"({"type":322,"VHSvrEvent":"onClientConnect","VHClientIP":"10.0.0.7\r","VHConnectionID":"6"})",
         "Connect command ip parameter missing",
         "invalid character at postion 8, argument: client-ip"},
        {R"({"type":322,"VHSvrEvent":"onClientDisconnect","VHClientIP":")" + longText +
             R"(","VHConnectionID":"5","VHReason":"r"})",
         "Disconnect command ip parameter missing", "length 3073, argument: client-ip"},
        {R"({"type":322,"VHSvrEvent":"onClientDisconnect","VHClientIP":"i","VHConnectionID":"5","VHReason":"a\nb"})",
         "Disconnect command reason parameter missing",
         "invalid character at postion 1, argument: disconnect-reason"},
        {deviceRequest(326, longText), "Connect VH address parameter missing",
         "length 3073, argument: dev-address"},
        {deviceRequest(327, "1\\n"), "Disconnect VH address parameter missing",
         "invalid character at postion 1, argument: dev-address"},
    };
    send(deviceEvent("onUnbind", "1"));
    vhConnectionId = 5;
    vhClntConnected = true;
    for (const auto& c : cases) {
        // A fresh capture on each pass matches each refusal's line against its own request only.
        LogCapture capture;
        const Reply reply = send(c.request);
        EXPECT_EQ(reply.record(), "2/21/" + c.text) << c.text;
        EXPECT_EQ(reply.devices(), std::vector<std::string>{"1:0:"}) << c.text;
        EXPECT_TRUE(capture.has("EE: Rejecting potentially corrupted input, " + c.line)) << c.line;
    }
    EXPECT_EQ(vhConnectionId, 5);
    EXPECT_TRUE(vhClntConnected);

    // The forwarder's limit holds here too: 3072 printable bytes, blanks and tildes pass.
    const std::string longest = std::string(3070, 'a') + " ~";
    EXPECT_EQ(send(onBind(longest, std::string(3072, 'p'))).devices(),
              (std::vector<std::string>{"1:0:", longest + ":2:"}));
    // Releasing by that long address succeeds because the entry is bound.
    EXPECT_EQ(send(deviceRequest(327, longest)).record(), "1/0/Releasing device " + longest);
}

TEST_F(DaemonRequests, ConnectAndDisconnectByState) {
    // Connect (326) works from exported, which moves to 3 (bind-requested), and from
    // bind-requested, which stays. Disconnect (327) works from bound, bind-requested and
    // release-requested, all moving to 4. Any other start gives kind 2 code 6 and leaves the state
    // as it was.
    const struct {
        int state;
        std::string connect;
        int afterConnect;
        std::string disconnect;
        int afterDisconnect;
    } cases[] = {
        {VHDevDiscovered, "2/6/Device not in 'exported' state 1", 0,
         "2/6/Device not in 'bound' state 1", 0},
        {VHDevExported, "1/0/Device changed to 'bind-requested' state 1", 3,
         "2/6/Device not in 'bound' state 1", 1},
        {VHDevBound, "2/6/Device not in 'exported' state 1", 2, "1/0/Releasing device 1", 4},
        {VHDevBindRequested, "1/0/Device changed to 'bind-requested' state 1", 3,
         "1/0/Releasing device 1", 4},
        {VHDevReleaseRequested, "2/6/Device not in 'exported' state 1", 4, "1/0/Releasing device 1",
         4},
        {VHDevIgnored, "2/6/Device not in 'exported' state 1", 5,
         "2/6/Device not in 'bound' state 1", 5},
        {VHDevError, "2/6/Device not in 'exported' state 1", 6, "2/6/Device not in 'bound' state 1",
         6},
    };
    send(deviceEvent("onBind", "1"));
    for (const auto& c : cases) {
        // The state is set by hand before each request, so connect and disconnect each start from
        // the case's own state.
        findDevice("1")->setState(c.state);
        EXPECT_EQ(send(deviceRequest(326, "1")).record(), c.connect) << c.state;
        EXPECT_EQ(stateOf("1"), c.afterConnect) << c.state;
        findDevice("1")->setState(c.state);
        EXPECT_EQ(send(deviceRequest(327, "1")).record(), c.disconnect) << c.state;
        EXPECT_EQ(stateOf("1"), c.afterDisconnect) << c.state;
    }
    // An unknown address gives code 5 for both requests, each with its own text.
    EXPECT_EQ(send(deviceRequest(326, "9")).record(), "2/5/Can't find device 9");
    EXPECT_EQ(send(deviceRequest(327, "9")).record(), "2/5/Can't find device 9 to disconnect");
}

TEST_F(DaemonRequests, ConnectRequestFallsBackToExportedAfter8000ms) {
    send(deviceEvent("onUnbind", "1"));
    // Without a client, onUnbind lists the device as discovered, so it is set to exported by hand
    // before the connect.
    findDevice("1")->setState(VHDevExported);
    send(deviceRequest(326, "1"));
    // At exactly 8000 ms the request is still pending, and one ms later the list shows the device
    // back at exported, so the timeout passes only after 8000.
    clock.advance(8000);
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1:3:"});
    clock.advance(1);
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1:1:"});
}

TEST_F(DaemonRequests, ClientConnectionAndItsEnd) {
    send(deviceEvent("onUnbind", "1"));
    // Address 2 gets other ids so it isn't refused as a duplicate.
    send(deviceEvent("onBind", "2", 1, 2));
    clock.advance(1234);
    // 1234 ms on the clock shows as 1.2s. Connecting sets every listed device to exported (1),
    // including the bound one at address 2.
    Reply reply = send(clientEvent("onClientConnect", "5"));
    EXPECT_EQ(reply.record(), "1/0/Client connected: 10.0.0.7, conn 5, took 1.2s");
    EXPECT_EQ(reply.devices(), (std::vector<std::string>{"1:1:", "2:1:"}));
    EXPECT_EQ(vhConnectionId, 5);
    EXPECT_TRUE(vhClientConnected);
    EXPECT_EQ(send(statusRequest).object->getValue<int>("VHClntConnected"), 1);
    // A device announced now starts exported.
    EXPECT_EQ(send(deviceEvent("onUnbind", "3", 3, 4)).devices().back(), "3:1:");

    // A disconnect for another connection id (4) only records the previous connection's end and
    // changes no state.
    reply = send(clientEvent("onClientDisconnect", "4"));
    EXPECT_EQ(reply.record(), "0/0/Previous VH connection disconnected");
    EXPECT_EQ(reply.devices(), (std::vector<std::string>{"1:1:", "2:1:", "3:1:"}));
    EXPECT_TRUE(vhClntConnected);
    EXPECT_EQ(vhConnectionId, 5);

    testsupport::LoggerAt logger("debug");
    LogCapture capture;
    // The current connection's end gives code 23 under kind 0, sets every device back to
    // discovered and sets the connection id to -1.
    reply = send(clientEvent("onClientDisconnect", "5"));
    EXPECT_EQ(reply.record(), "0/23/Client disconnected");
    EXPECT_EQ(reply.devices(), (std::vector<std::string>{"1:0:", "2:0:", "3:0:"}));
    EXPECT_FALSE(vhClntConnected);
    EXPECT_FALSE(vhClientConnected);
    EXPECT_EQ(vhConnectionId, -1);
    EXPECT_TRUE(capture.has("DD:    Client 10.0.0.7, conn 5 disconnected, reason closed"));
    EXPECT_TRUE(capture.contains("DD:    Sending {\"VHDevList\":[{"));
}

TEST_F(DaemonRequests, TunnelMessages) {
    send(deviceEvent("onBind", "1"));
    send(clientEvent("onClientConnect", "5"));
    // Type 331 drops the client and resets the devices like a disconnect, but it keeps the
    // connection id.
    EXPECT_EQ(send(R"({"type":331})").record(), "1/0/Tunnel disconnected");
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1:0:"});
    EXPECT_FALSE(vhClntConnected);
    EXPECT_FALSE(vhClientConnected);
    EXPECT_EQ(vhConnectionId, 5);

    clock.advance(60000);
    // Type 334 marks the tunnel as up. A connect 950 ms later reports 0.9s, so the time counts
    // from the tunnel's connection, not from the 60000 ms before it.
    EXPECT_EQ(send(R"({"type":334})").record(), "1/0/Tunnel connected");
    clock.advance(950);
    EXPECT_EQ(send(clientEvent("onClientConnect", "6")).text(),
              "Client connected: 10.0.0.7, conn 6, took 0.9s");
}

TEST_F(DaemonRequests, StatusReplyLeavesTheQueueAlone) {
    send(deviceEvent("onBind", "1"));
    // This queued error must survive every status reply below.
    addStatusRecord(StatusError, 5, "");
    const struct {
        bool running;
        int state;
        int svrRunning;
        int svrService;
    } cases[] = {
        {true, 4, 1, 0}, {false, 3, 0, 0}, {true, 2, 1, 1}, {false, 1, 0, 1}, {false, 0, 0, 0}};
    for (const auto& c : cases) {
        serverRunning = c.running;
        vhState = c.state;
        const Reply reply = send(statusRequest);
        EXPECT_EQ(reply.object->getValue<int>("VHErrCode"), 0);
        EXPECT_EQ(reply.object->getValue<std::string>("VHErrMsg"), "");
        EXPECT_FALSE(reply.object->has("VHErrType"));
        EXPECT_EQ(reply.object->getValue<std::string>("VHSvrName"), "morvik-host");
        EXPECT_EQ(reply.object->getValue<std::string>("MorvikVersion"), "16.0.0");
        EXPECT_EQ(reply.object->getValue<int>("VHClntConnected"), 0);
        EXPECT_EQ(reply.object->get("VHSvrRunning").toString(), std::to_string(c.svrRunning));
        EXPECT_EQ(reply.object->get("VHSvrService").toString(), std::to_string(c.svrService));
        EXPECT_EQ(reply.devices(), std::vector<std::string>{"1:2:"});
        EXPECT_EQ(reply.object->getValue<int>("type"), 325);
    }
    // The error record is still queued for the next list reply.
    EXPECT_EQ(send(listDevices).text(), "Device not found");
}

TEST_F(DaemonRequests, UnsupportedTypesAreNamedInTheirRecord) {
    // Known codes that are not served here, 325 (the reply's own type) among them, and any other
    // number give kind 2 code 24 naming the code.
    for (int type : {323, 325, 329, 330, 332, 333, 321, 335, 0, -7, 100000}) {
        EXPECT_EQ(send("{\"type\":" + std::to_string(type) + "}").record(),
                  "2/24/Unsupported message code " + std::to_string(type));
    }
    // A type written as a numeric string is read as its number, so this is a disconnect that lacks
    // its address.
    EXPECT_EQ(send(R"({"type":"327"})").record(), "2/21/Disconnect VH address parameter missing");
}

TEST_F(DaemonRequests, TextsWithoutAUsableTypeAreDroppedQuietly) {
    addStatusRecord(StatusInformation, 0, "still queued");
    // Each text lacks a usable type: empty, not JSON, not an object, no type, a null, text or
    // object type, a huge number, cut-off JSON, or a leading NUL.
    const std::string texts[] = {"",
                                 "hello",
                                 "[1,2]",
                                 "{}",
                                 R"({"type":null})",
                                 R"({"type":"abc"})",
                                 R"({"type":1e300})",
                                 R"({"type":{}})",
                                 R"({"type":324)",
                                 std::string("\0{}", 3)};
    for (const std::string& text : texts) {
        LogCapture capture;
        const DaemonRequestResult result = handler.handleRequest(text);
        EXPECT_FALSE(result.reply.has_value()) << text;
        EXPECT_FALSE(result.lastRequest) << text;
        EXPECT_TRUE(capture.has("EE: Request without a usable message type dropped, no reply"))
            << text;
    }
    // Dropped requests take nothing from the queue.
    ASSERT_EQ(statusQueue.size(), 1u);
    EXPECT_EQ(statusQueue.front().text, "still queued");
}

TEST_F(DaemonRequests, AfterAFailedStartTheListIsTheLastRequest) {
    // A nonzero startupStatus marks the start as failed.
    startupStatus = 94;
    addStatusRecord(StatusFatal, 8, "");
    const std::string requests[] = {deviceEvent("onBind", "1"), statusRequest, R"({"type":334})"};
    // Other requests are still answered but never marked last. The list reply ends the session and
    // carries the fatal record, kind 4 code 8.
    for (const std::string& request : requests) {
        const DaemonRequestResult result = handler.handleRequest(request);
        ASSERT_TRUE(result.reply.has_value());
        EXPECT_FALSE(result.lastRequest) << request;
    }
    const DaemonRequestResult list = handler.handleRequest(listDevices);
    ASSERT_TRUE(list.reply.has_value());
    EXPECT_TRUE(list.lastRequest);
    EXPECT_NE(list.reply->find(R"("VHErrCode":8,"VHErrMsg":"Service process is not elevated",)"
                               R"("VHErrType":4)"),
              std::string::npos)
        << *list.reply;
}

TEST_F(DaemonRequests, LogLines) {
    testsupport::LoggerAt logger("debug");
    LogCapture capture;
    const std::string bind = deviceEvent("onBind", "1");
    send(bind);
    send(deviceRequest(326, "1"));
    send(deviceRequest(327, "1"));
    send(R"({"type":331})");
    send(listDevices);
    // The status reply is fetched through the handler so its exact text can be matched in the log.
    const std::string status = handler.handleRequest(statusRequest).reply.value_or("");
    // Each request logs its own lines at debug. The 10 blanks before 'Connect device' and the 4
    // before 'reply:' are part of the expected text.
    const std::string lines[] = {
        "DD: VH_SERVER_EVENT => message: " + bind,
        std::string("DD: Received VH Server command: 'onBind', address '1', vendor id: "
                    "'0x46d' , product id: '0x10'"),
        std::string("DD:    Added new bound device into list (onBind): 0x46d/0x10, "
                    "VendorID: 0x46d ProdID : 0x10 (bound) - enabled"),
        "DD: " + std::string(10, ' ') + "Connect device 1",
        std::string("DD: : Received disconnect command for device 1"),
        std::string("DD: Tunnel disconnected, cleaning state"),
        std::string("DD:    vhClient disconnected"),
        std::string("DD: MORVIK_STATUS_REQUEST => message: {\"type\":328}"),
        "DD: " + std::string(4, ' ') + "reply: " + status,
    };
    for (const std::string& line : lines) {
        EXPECT_TRUE(capture.has(line)) << line;
    }
    // The list request writes no line at all, not even its message name.
    EXPECT_FALSE(capture.contains("VH_LIST_DEVICES"));
    // Lists are not logged: each change has its record's line.
    EXPECT_FALSE(capture.contains("Sending new device list"));
}
