// The commands of a user or of the product run against the real daemon: what each leaves in the
// daemon's list and log, and what it prints.
#include "common/virtualhere/VHArgumentValidation.h"
#include "support/DaemonFixture.h"
#include "support/IdleLinkPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

class CommandModeDaemon : public DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        // Names for both devices, so that announcing them costs the daemon no naming tries.
        install.write("pnp.txt", "USB\\VID_046D&PID_0010\\1-2\tLogitech Receiver\tusbhid\n"
                                 "USB\\VID_0781&PID_5581\\1-3\tSanDisk Ultra\tusbstor\n");
    }

    // The daemon's console is read meanwhile: the log line of a long reply would fill its pipe.
    RunResult run(const std::vector<std::string>& args) {
        auto running = std::async(std::launch::async, [&] {
            return runProgram(install.program(), args, install.environment());
        });
        while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (daemon)
                daemon->out();
        RunResult result = running.get();
        if (daemon)
            daemon->out();
        return result;
    }

    // The daemon's log lines that contain `part`.
    std::vector<std::string> logLines(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& line : linesOf(log()))
            if (line.find(part) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // The reply to a request, reading the daemon's console meanwhile: the log lines of a long
    // request would fill the pipe and hold the daemon.
    LinkReply sendReading(const std::string& request) {
        auto exchange =
            std::async(std::launch::async, [&request] { return linkExchange(request); });
        while (exchange.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            daemon->out();
        const std::string text = exchange.get();
        daemon->out();
        EXPECT_FALSE(text.empty());
        return LinkReply::parse(text.empty() ? emptyListReply : text);
    }
};

} // namespace

TEST_F(CommandModeDaemon, StatusPrintsNothingOfItsOwn) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    const std::string requests = "MORVIK_STATUS_REQUEST => message: ";
    const std::size_t before = logLines(requests).size();
    // An unknown command prints the support's start-up lines only: the status run prints the
    // same, whatever follows the command.
    const RunResult unknown = run({"Status"});
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_NE(unknown.out.find("II: Loaded library: "), std::string::npos) << unknown.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, std::vector<std::string>{"status", "a", "b"}}) {
        const RunResult status = run(args);
        EXPECT_EQ(status.exitCode, 0) << args.size();
        EXPECT_EQ(status.out, unknown.out) << args.size();
    }
    EXPECT_EQ(logLines(requests).size(), before + 2) << log();
}

TEST_F(CommandModeDaemon, ConnectAsksForExportedDevicesOnly) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    ASSERT_TRUE(server.waitReady());
    serverEvent("enumerate", {"1-2", "10", "46d", "usb1/1-2"});
    serverEvent("unbind", {"1-2", "10", "46d", "usb1/1-2"});
    serverEvent("enumerate", {"1-3", "5581", "781", "usb1/1-3"});
    serverEvent("bind", {"1-3", "5581", "781", "usb1/1-3"});
    ASSERT_EQ(send(listDevices).devices(),
              (std::vector<std::string>{"1-2:1:Logitech Receiver", "1-3:2:SanDisk Ultra"}));

    // Argument errors send nothing.
    EXPECT_EQ(run({"connect"}).exitCode, 64);
    EXPECT_EQ(run({"disconnect", "1-2", "1-3"}).exitCode, 64);

    EXPECT_EQ(run({"connect", "1-2"}).exitCode, 0);
    EXPECT_EQ(send(listDevices).devices(),
              (std::vector<std::string>{"1-2:3:Logitech Receiver", "1-3:2:SanDisk Ultra"}));

    EXPECT_EQ(run({"connect", "1-3"}).exitCode, 0);
    EXPECT_EQ(run({"connect", "9-9"}).exitCode, 0);
    EXPECT_EQ(send(listDevices).devices(),
              (std::vector<std::string>{"1-2:3:Logitech Receiver", "1-3:2:SanDisk Ultra"}));

    // One request line each, in order; none from the argument errors.
    const std::vector<std::string> requests = logLines("VH_CONNECT_DEVICE => message: ");
    ASSERT_EQ(requests.size(), 3u) << log();
    const char* addresses[] = {"1-2", "1-3", "9-9"};
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_NE(requests[i].find(std::string(R"({"VHDevAddress":")") + addresses[i] +
                                   R"(","type":326})"),
                  std::string::npos)
            << requests[i];
    EXPECT_TRUE(logLines("VH_DISCONNECT_DEVICE").empty()) << log();
    EXPECT_EQ(logLines("Device not in 'exported' state 1-3").size(), 1u) << log();
    EXPECT_EQ(logLines("Can't find device 9-9").size(), 1u) << log();
}

TEST_F(CommandModeDaemon, ListReportsADaemonWithoutTheIntegration) {
    install.write("velmora-client.xml", "<config><Client><VirtualHere><Enabled>false</Enabled>"
                                        "</VirtualHere></Client></config>");
    start();
    const RunResult list = run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(hasLine(list.out, "WW: VHSupport is disabled")) << list.out;
    EXPECT_TRUE(hasLine(list.out, "EE: morvik: Error getting VH device list: VirtualHere "
                                  "integration is not enabled"))
        << list.out;
}

TEST_F(CommandModeDaemon, OverlongAndControlAddressesAreNotListed) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    // Two such addresses together would make every reply longer than a client reads.
    const std::string huge(2200000, 'a');
    const std::string addresses[] = {huge, huge + "b", "1-\\n2"};
    for (int i = 0; i < 3; ++i) {
        const LinkReply bind =
            sendReading(deviceEvent("onBind", addresses[i], 1, i + 2, "usb1/1-2"));
        EXPECT_EQ(bind.record(), "2/21/Command address parameter missing") << i;
        EXPECT_TRUE(bind.devices().empty()) << i;
    }
    for (const char* command : {"list", "status"}) {
        const RunResult result = run({command});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.out;
    }
}

TEST_F(CommandModeDaemon, DeviceListStopsBelowTheFrameLimit) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    // Devices with addresses and paths as long as the input checks let through, of slashes, which
    // a reply escapes as two bytes each: 12.4 kB a device, so that 350 of them would make replies
    // of 4.3 MB. Each reply carries the whole list: few large devices keep the test short.
    const auto text = [](int device) {
        std::string head = std::to_string(device) + "-";
        head.resize(zon::VHSupport::maxInputLength, '/');
        return head;
    };
    constexpr int devices = 350;
    const std::string full = "2/18/Device list full, replies are limited to " +
                             std::to_string(zon::maxFrameLength) + " bytes, not added: ";
    int added = 0;
    int refused = 0;
    std::size_t largest = 0;
    for (int device = 0; device < devices; ++device) {
        const std::string request =
            deviceEvent("onBind", text(device), 0x1000 + device, 0x2000, text(device));
        auto exchange =
            std::async(std::launch::async, [&request] { return linkExchange(request); });
        while (exchange.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            daemon->out();
        const std::string reply = exchange.get();
        ASSERT_FALSE(reply.empty()) << "no reply to device " << device;
        ASSERT_LE(reply.size(), static_cast<std::size_t>(zon::maxFrameLength));
        largest = std::max(largest, reply.size());
        // The record follows the list; its keys are the last of the reply.
        const std::size_t tail = reply.rfind(R"(],"VHErrCode":)");
        ASSERT_NE(tail, std::string::npos);
        const std::string record = LinkReply::parse("{" + reply.substr(tail + 2)).record();
        if (record.rfind("1/0/Added new bound device into list (onBind): ", 0) == 0) {
            ASSERT_EQ(refused, 0) << "device " << device << " added after a refusal";
            ++added;
        } else {
            ASSERT_EQ(record.rfind(full, 0), 0u) << record.substr(0, 300);
            ++refused;
        }
    }
    daemon->out();
    // Refused only once the list has come near the limit.
    EXPECT_GT(refused, 0);
    EXPECT_GT(largest, static_cast<std::size_t>(zon::maxFrameLength) / 16 * 15);
    EXPECT_EQ(added + refused, devices);
    EXPECT_EQ(logLines(":Error: Device list full, replies are limited to ").size(),
              static_cast<std::size_t>(refused));
    for (const char* command : {"list", "status"}) {
        const RunResult result = run({command});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.out.substr(0, 300);
    }
}

TEST_F(CommandModeDaemon, IdleLocalConnectionsHoldUpNoEventRunNorStatus) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    IdleLinkPeers silent(5);
    IdleLinkPeers half(5, lengthPrefix(40) + R"({"type")");
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) {
        const std::string address = "1-" + std::to_string(i);
        char productId[8];
        std::snprintf(productId, sizeof productId, "%x", 0x100 + i);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"onBind", address, productId, "46d", "usb1/" + address},
              std::vector<std::string>{"status"}}) {
            const auto began = Clock::now();
            const RunResult result = run(args);
            EXPECT_EQ(result.exitCode, 0) << args[0] << " " << i << ": " << result.out;
            EXPECT_LT(msSince(began), 2000) << args[0] << " " << i;
        }
        expected.push_back(address + ":2:");
    }
    std::vector<std::string> listed = send(listDevices).devices();
    EXPECT_EQ(listed, expected);
}
