// The device list stops growing before a reply of the daemon would pass the frame limit that its
// clients read: the device that does not fit is refused with its record, the list held is served.
#include "app/daemon/DaemonRequestHandler.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "support/DaemonTestState.h"
#include "support/LinkRequests.h"
#include "support/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zon;
using testsupport::deviceEvent;
using testsupport::listDevices;
using testsupport::statusRequest;

namespace {

const std::size_t frameLimit = static_cast<std::size_t>(maxFrameLength);

// The longest text that the input checks pass, made of slashes, which a reply writes as two
// bytes each; `number` keeps the addresses apart.
std::string longText(int number) {
    const std::string head = std::to_string(number) + "-";
    return head + std::string(VHSupport::maxInputLength - head.size(), '/');
}

// An event of device `number`: its own ids, and the longest address and path.
std::string bigEvent(const std::string& event, int number) {
    return deviceEvent(event, longText(number), 0x1000 + number, 0x2000, longText(number));
}

// The record of an ordinary reply as "type/code/text", read from the keys after the list.
std::string recordOf(const std::string& reply) {
    const std::size_t tail = reply.rfind(R"(],"VHErrCode":)");
    if (tail == std::string::npos)
        return "no record in " + reply.substr(0, 200);
    const testsupport::LinkReply record =
        testsupport::LinkReply::parse("{" + reply.substr(tail + 2));
    return record.record();
}

std::size_t devicesIn(const std::string& reply) {
    std::size_t count = 0;
    for (std::size_t at = reply.find("\"VHDevAddress\""); at != std::string::npos;
         at = reply.find("\"VHDevAddress\"", at + 1))
        ++count;
    return count;
}

class DeviceListBound : public testing::Test {
protected:
    void SetUp() override { testsupport::resetDaemonState(); }

    DaemonEnvironment environment() {
        DaemonEnvironment env;
        env.deviceName = [this](int, int, const std::string&, const std::string&) {
            return deviceName;
        };
        env.isVHServerRunning = [] { return true; };
        env.vhServerName = [this] { return serverName; };
        env.vhState = [] { return 4; };
        env.sleep = [](int) {};
        return env;
    }

    // The reply to a request, which must be answered and stay within the frame limit.
    std::string reply(const std::string& request) {
        const DaemonRequestResult result = handler.handleRequest(request);
        EXPECT_TRUE(result.reply.has_value());
        const std::string text = result.reply.value_or("");
        EXPECT_LE(text.size(), frameLimit);
        largestReply = std::max(largestReply, text.size());
        return text;
    }

    // Lists devices of the longest texts straight into the list, until it is `room` bytes short
    // of the limit.
    void fillUpTo(std::size_t room) {
        while (vhDeviceList.jsonSizeBound() < frameLimit - room) {
            auto entry =
                std::make_unique<VHUsbEntry>(0x1000 + next, 0x2000, longText(next), longText(next));
            ASSERT_TRUE(vhDeviceList.add(entry));
            ++next;
        }
    }

    // Sends `event` for new devices until one is not listed; answers that device's number.
    int sendUntilRefused(const std::string& event) {
        for (int tries = 0; tries < 40; ++tries, ++next) {
            reply(bigEvent(event, next));
            if (vhDeviceList.findByAddress(longText(next)) == nullptr)
                return next++;
        }
        ADD_FAILURE() << "no " << event << " refused";
        return -1;
    }

    std::string serverName = "morvik-host";
    std::string deviceName = "Mouse";
    DaemonRequestHandler handler{environment()};
    int next = 0;
    std::size_t largestReply = 0;
};

} // namespace

TEST_F(DeviceListBound, NewDevicesStopBeforeTheLimitAndTheListIsServed) {
    fillUpTo(150 * 1024);
    const std::string refusedBind = "2/18/Device list full, replies are limited to 4194304 "
                                    "bytes, not added: ";
    // Device events until one is refused: the ones before are listed as usual.
    std::string record;
    for (int tries = 0; tries < 40; ++tries, ++next) {
        record = recordOf(reply(bigEvent("onBind", next)));
        if (record.rfind("1/0/Added new bound device into list (onBind): ", 0) != 0)
            break;
    }
    char ids[64];
    std::snprintf(ids, sizeof ids, "0x%x/0x2000, VendorID: 0x%x ProdID : 0x2000", 0x1000 + next,
                  0x1000 + next);
    EXPECT_EQ(record, refusedBind + ids + " (bound) - enabled");
    // The refusal is not wasteful: the last reply before it was close to the limit.
    EXPECT_GT(largestReply, frameLimit - 40 * 1024);

    const std::size_t listed = static_cast<std::size_t>(next);
    EXPECT_EQ(devicesIn(reply(listDevices)), listed);
    EXPECT_EQ(devicesIn(reply(statusRequest)), listed);

    // Every way in is refused alike; events of listed devices go on.
    const struct {
        std::string request;
        std::string record;
    } steps[] = {
        {bigEvent("onEnumeration", next + 1), "2/18/Device list full, "},
        {bigEvent("onUnbind", next + 2), "2/18/Device list full, "},
        {bigEvent("onBind", 0), "1/0/Set device to 'bound' (onBind): "},
        {bigEvent("onUnbind", 0), "1/0/Updated device in list (unbind): "},
        {bigEvent("onDeviceUnplug", 0), "1/0/Deleting unplugged device: "},
        // The room that the unplugged device left takes the next.
        {bigEvent("onBind", next + 3), "1/0/Added new bound device into list (onBind): "},
        {bigEvent("onBind", next + 4), "2/18/Device list full, "},
    };
    for (const auto& step : steps) {
        const std::string text = recordOf(reply(step.request));
        EXPECT_EQ(text.rfind(step.record, 0), 0u) << text.substr(0, 200);
    }
    EXPECT_EQ(devicesIn(reply(listDevices)), listed);
}

// The room kept for the rest of a reply follows what it holds besides the list: the server's
// name in the status reply, a fatal record of the start that every reply carries, and a record
// that names a device with a long name; texts outside ASCII take several bytes each.
TEST_F(DeviceListBound, RoomForTheRestFollowsWhatTheRepliesHold) {
    const std::string wide = "\xC3\xA9\x01";
    const struct {
        const char* label;
        std::string serverName;
        std::string fatalText;
        std::string deviceName;
        const char* event;
    } cases[] = {
        {"server name", std::string(60000, 'n') + wide, "", "Mouse", "onBind"},
        {"fatal record", "morvik-host", std::string(30000, 'f') + wide, "Mouse", "onBind"},
        {"device name", "morvik-host", "", std::string(20000, '"'), "onEnumeration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::resetDaemonState();
        next = 0;
        serverName = c.serverName;
        deviceName = c.deviceName;
        if (!c.fatalText.empty())
            addStatusRecord(StatusFatal, 4, c.fatalText);
        fillUpTo(250 * 1024);
        sendUntilRefused(c.event);
        reply(listDevices);
        reply(statusRequest);
    }
}

// The room kept for records follows the devices listed now: once a device with a long name is
// gone, new devices fill the list as far as before it came.
TEST_F(DeviceListBound, RoomForNewDevicesIsBackOnceALongNamedDeviceIsGone) {
    fillUpTo(150 * 1024);
    const std::size_t filled = vhDeviceList.jsonSizeBound();
    // How far new devices fill the list; they are unplugged again.
    const auto filledByNewDevices = [&] {
        const int first = next;
        const int refused = sendUntilRefused("onBind");
        const std::size_t reached = vhDeviceList.jsonSizeBound();
        for (int number = first; number < refused; ++number)
            reply(bigEvent("onDeviceUnplug", number));
        EXPECT_EQ(vhDeviceList.jsonSizeBound(), filled);
        return reached;
    };
    const std::size_t before = filledByNewDevices();
    EXPECT_GT(before, frameLimit - 40 * 1024);

    deviceName = std::string(20000, '"');
    reply(bigEvent("onEnumeration", next));
    ASSERT_NE(vhDeviceList.findByAddress(longText(next)), nullptr);
    reply(bigEvent("onDeviceUnplug", next++));
    deviceName = "Mouse";
    EXPECT_EQ(filledByNewDevices(), before);
}

// A record waits in the queue when requests before it left theirs there (each reply takes the
// oldest): while it waits, the room for it is kept, also after the device it names is gone.
TEST_F(DeviceListBound, AQueuedRecordKeepsItsRoomAfterItsDeviceIsGone) {
    fillUpTo(150 * 1024);
    const int waiting = 30;
    for (int i = 0; i < waiting; ++i)
        addStatusRecord(StatusInformation, 0, "waiting " + std::to_string(i));
    deviceName = std::string(20000, '"');
    reply(bigEvent("onEnumeration", next));
    ASSERT_NE(vhDeviceList.findByAddress(longText(next)), nullptr);
    reply(bigEvent("onDeviceUnplug", next++));
    deviceName = "Mouse";

    // New devices up to the limit, then the queue goes out: every reply within the limit.
    sendUntilRefused("onBind");
    int unplugRecords = 0;
    for (int i = 0; i < waiting + 20; ++i)
        if (recordOf(reply(listDevices)).rfind("1/0/Deleting unplugged device: ", 0) == 0)
            ++unplugRecords;
    EXPECT_EQ(unplugRecords, 1);
    EXPECT_TRUE(statusQueue.empty());
}
