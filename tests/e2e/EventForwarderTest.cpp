#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

// A stand-in daemon on 127.0.0.1:7679: records every request frame and answers each with
// `reply` (or resets the connection when `reset` is set).
class TestListener {
public:
    explicit TestListener(std::string reply = R"({"VHDevList":[],"VHErrCode":0,"type":325})",
                          bool reset = false)
        : reply_(std::move(reply)), reset_(reset) {
        socket_.bind(Poco::Net::SocketAddress("127.0.0.1", 7679), true, false);
        socket_.listen(12);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestListener() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            if (!socket_.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ))
                continue;
            Poco::Net::StreamSocket client = socket_.acceptConnection();
            try {
                std::string request = readFrame(client);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                if (reset_) {
                    client.setLinger(true, 0);
                    client.close();
                    continue;
                }
                unsigned char prefix[4] = {static_cast<unsigned char>(reply_.size()), 0, 0, 0};
                client.sendBytes(prefix, 4);
                client.sendBytes(reply_.data(), static_cast<int>(reply_.size()));
            } catch (...) {
            }
        }
    }
    static std::string readFrame(Poco::Net::StreamSocket& client) {
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        unsigned char prefix[4];
        int got = 0;
        while (got < 4) {
            int n = client.receiveBytes(prefix + got, 4 - got);
            if (n <= 0)
                return "";
            got += n;
        }
        const int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
        std::string body(static_cast<std::size_t>(length), '\0');
        for (int read = 0; read < length;) {
            int n = client.receiveBytes(body.data() + read, length - read);
            if (n <= 0)
                break;
            read += n;
        }
        return body;
    }

    Poco::Net::ServerSocket socket_;
    std::string reply_;
    bool reset_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

struct Forwarder {
    Forwarder() { install.write("velmora-client.xml", "<config/>"); }
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(install.program(), args, install.environment());
    }
    Installation install;
};

} // namespace

TEST(EventForwarder, DeviceEventSendsOneFrameAndEndsSilently) {
    TestListener listener;
    Forwarder forwarder;
    auto run = forwarder.run({"onBind", "1-2", "abc", "0x3a", "usb1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listener.requests(),
              std::vector<std::string>{
                  R"({"VHDevAddress":"1-2","VHDevPath":"usb1","VHDevProductId":2748,)"
                  R"("VHDevVendorId":58,"VHSvrEvent":"onBind","type":322})"});
}

TEST(EventForwarder, EveryDeviceEventIsForwardedAlike) {
    TestListener listener;
    Forwarder forwarder;
    const char* events[] = {"onEnumeration", "onDeviceUnplug", "onReset", "onPassToKernel",
                            "onClearHalt",   "onResetEp",      "onUnbind"};
    for (const char* event : events)
        EXPECT_EQ(forwarder.run({event, "3-1", "zz", "12zz", ""}).exitCode, 0) << event;
    auto requests = listener.requests();
    ASSERT_EQ(requests.size(), std::size(events));
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], std::string(R"({"VHDevAddress":"3-1","VHDevPath":"",)") +
                                   R"("VHDevProductId":0,"VHDevVendorId":18,"VHSvrEvent":")" +
                                   events[i] + R"(","type":322})");
}

TEST(EventForwarder, ClientEventsAndArgumentsThatLookLikeOptions) {
    TestListener listener;
    Forwarder forwarder;
    EXPECT_EQ(forwarder.run({"onClientConnect", "10.0.0.5", "-17"}).exitCode, 0);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "10.0.0.5", "17", "--timeout"}).exitCode, 0);
    EXPECT_EQ(
        listener.requests(),
        (std::vector<std::string>{
            R"({"VHClientIP":"10.0.0.5","VHConnectionID":"-17","VHSvrEvent":"onClientConnect","type":322})",
            R"({"VHClientIP":"10.0.0.5","VHConnectionID":"17","VHReason":"--timeout","VHSvrEvent":"onClientDisconnect","type":322})"}));
}

TEST(EventForwarder, WrongCountsAndRefusedArgumentsSendNothing) {
    TestListener listener;
    Forwarder forwarder;
    auto run = forwarder.run({"onUnbind", "a", "b", "c"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "CC: VHServer: Argument(s) missing, cmd 'onUnbind', need 5 parameters\n"
                       "CC: VHServer event: Called with: onUnbind a b c\n");
    run = forwarder.run({"onClientConnect", "ip", "1", "2"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "CC: VHServer event: Too many arguments, cmd 'onClientConnect', need 3 "
                       "parameters\nCC: VHServer event: Called with: onClientConnect ip 1 2\n");
    EXPECT_EQ(forwarder.run({"onClientConnect", "ip"}).exitCode, 3);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "ip", "1"}).exitCode, 4);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "ip", "1", "2", "3"}).exitCode, 4);

    run = forwarder.run({"onClientDisconnect", "ip", "1", "line\nfeed"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.out.find("disconnect-reason"), std::string::npos) << run.out;
    EXPECT_TRUE(listener.requests().empty());
}

TEST(EventForwarder, UnreachableDaemonGivesTheGroupsCode) {
    Forwarder forwarder;
    const std::string refused =
        "Can't connect locally to server (127.0.0.1:7679) morvik not started ?";
    auto run = forwarder.run({"onBind", "1-2", "1", "2", "p"});
    EXPECT_EQ(run.exitCode, 50);
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    EXPECT_EQ(forwarder.run({"onClientConnect", "ip", "1"}).exitCode, 51);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "ip", "1", "r"}).exitCode, 52);
}

TEST(EventForwarder, ConnectionResetByTheDaemonEndsWith70) {
    TestListener listener("", true);
    Forwarder forwarder;
    EXPECT_EQ(forwarder.run({"onBind", "1-2", "1", "2", "p"}).exitCode, 70);
}
