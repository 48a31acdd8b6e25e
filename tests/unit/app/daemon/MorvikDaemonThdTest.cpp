#include "app/daemon/MorvikDaemonThd.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkClient.h"
#include "app/link/LinkFrame.h"
#include "app/link/LinkServer.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "support/DaemonTestState.h"
#include "support/IdleLinkPeers.h"
#include "support/LinkRequests.h"
#include "support/LinkTestSupport.h"
#include "support/TestSupport.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace zon;
using namespace testsupport;
using Poco::Net::StreamSocket;

namespace {

const Poco::Net::SocketAddress linkAddress(morvikLinkHost, morvikLinkPort);

// The reply to one request over a fresh connection; empty when none came.
std::string exchange(const std::string& request) {
    std::string reply;
    sendRequest(request, reply, false);
    return reply;
}

// True when the daemon closes the connection without a reply (a reset counts as closed).
bool closedWithoutReply(StreamSocket& peer) {
    peer.setReceiveTimeout(milliseconds(2000));
    char byte;
    try {
        return peer.receiveBytes(&byte, 1) == 0;
    } catch (const Poco::Net::ConnectionResetException&) {
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Status requests take no record and never end the thread. A daemon that has stopped serving
// may reset the connection.
bool answers() {
    try {
        return !exchange(R"({"type":328})").empty();
    } catch (const Poco::Exception&) {
        return false;
    }
}

// The daemon thread on the real port, which its owner binds first, as the daemon's start does;
// waited for until it answers.
class DaemonThread : public testing::Test {
protected:
    void SetUp() override { testsupport::resetDaemonState(); }

    void startServing() {
        ASSERT_TRUE(VHInitServer());
        daemon.start(-1);
        ASSERT_TRUE(testsupport::waitFor(answers));
    }

    ZonStartableThread<MorvikDaemonThd> daemon;
};

} // namespace

TEST_F(DaemonThread, BadRequestsEndOnlyTheirOwnConnection) {
    startServing();
    EXPECT_EQ(exchange(listDevices), emptyListReply);

    // Also a frame that is no message, followed by bytes that are never read.
    std::vector<std::string> frames = unanswerableFrames();
    frames.push_back(lengthPrefix(3) + "abc" + lengthPrefix(2) + "{}");
    for (const auto& frame : frames) {
        StreamSocket peer;
        peer.connect(linkAddress);
        sendRaw(peer, frame);
        try {
            peer.shutdownSend();
        } catch (const Poco::Exception&) {
            // The daemon may have reset the connection already.
        }
        EXPECT_TRUE(closedWithoutReply(peer)) << frame;
        EXPECT_EQ(exchange(listDevices), emptyListReply) << frame;
    }

    // Peers that leave before their reply is sent.
    for (int i = 0; i < 20; ++i) {
        StreamSocket peer;
        peer.connect(linkAddress);
        sendFrame(R"({"type":322,"VHSvrEvent":"onReset"})", peer);
        peer.close();
    }
    // The burst may fill the listen backlog for a moment, so that a connect runs out of time.
    EXPECT_TRUE(waitFor([] { return exchange(listDevices) == emptyListReply; }));
    EXPECT_TRUE(daemon.stopAndJoin(2000, false));
}

TEST_F(DaemonThread, HalfFrameHoldsTheNextClientNoLongerThanTheLinkLimit) {
    startServing();
    StreamSocket half;
    half.connect(linkAddress);
    sendRaw(half, lengthPrefix(20) + "{\"type\"");
    const auto start = Clock::now();
    EXPECT_EQ(exchange(listDevices), emptyListReply);
    EXPECT_LT(msSince(start), acceptedTransferLimitMs + 1000);
}

TEST_F(DaemonThread, IdleAndHalfSentConnectionsHoldUpNoRequest) {
    startServing();
    IdleLinkPeers silent(5);
    IdleLinkPeers half(5, lengthPrefix(40) + R"({"type")");
    // Its request arrives whole only after the next client's.
    const std::string first = deviceEvent("onBind", "1-1", 0x46d, 0x11);
    StreamSocket early;
    early.connect(linkAddress);
    sendRaw(early, lengthPrefix(first.size()) + first.substr(0, 20));

    auto start = Clock::now();
    const std::string second = exchange(deviceEvent("onBind", "1-2", 0x46d, 0x12));
    EXPECT_LT(msSince(start), 1000);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(LinkReply::parse(second).devices(), std::vector<std::string>{"1-2:2:"});
    for (int i = 0; i < 20; ++i) {
        start = Clock::now();
        EXPECT_FALSE(exchange(statusRequest).empty()) << i;
        EXPECT_LT(msSince(start), 1000) << i;
    }
    sendRaw(early, first.substr(20));
    early.setReceiveTimeout(milliseconds(2000));
    EXPECT_EQ(LinkReply::parse(readFrame(early)).devices(),
              (std::vector<std::string>{"1-2:2:", "1-1:2:"}));
    EXPECT_TRUE(daemon.stopAndJoin(2000, false));
}

// Peers that reset their connection (a close with a zero linger time), before sending, after half
// a frame, or after a whole frame before the reply: each ends only its own connection.
TEST_F(DaemonThread, ConnectionsResetByTheirPeersEndOnlyThemselves) {
    startServing();
    const std::string event = deviceEvent("onBind", "1-1", 0x46d, 0x11);
    const std::string whole = lengthPrefix(event.size()) + event;
    for (const std::string& sent : {std::string(), whole.substr(0, whole.size() / 2), whole}) {
        for (int i = 0; i < 4; ++i) {
            StreamSocket peer;
            peer.connect(linkAddress);
            sendRaw(peer, sent);
            if (i % 2 == 0) {
                // A later client answered: the daemon has taken this one and waits on it.
                ASSERT_TRUE(waitFor(answers));
            }
            peer.setLinger(true, 0);
            peer.close();
            ASSERT_TRUE(waitFor(answers)) << sent.size() << " bytes sent, peer " << i;
        }
    }
    EXPECT_NE(exchange(listDevices).find(R"("VHDevAddress":"1-1")"), std::string::npos);
    EXPECT_TRUE(daemon.stopAndJoin(2000, false));
}

// A peer that asks for a large list and never reads it: what the socket does not take waits with
// its connection, other requests are answered meanwhile, and the reply is closed at its bound.
TEST_F(DaemonThread, AnUnreadReplyHoldsUpNoOtherRequest) {
    // A reply of about 4 MB, more than the sockets take at once from a peer with a small receive
    // buffer.
    for (int number = 0; vhDeviceList.jsonSizeBound() < 4000000; ++number) {
        const std::string text = std::to_string(number) + "-" + std::string(3000, 'a');
        auto entry = std::make_unique<VHUsbEntry>(0x1000 + number, 0x2000, text, text);
        ASSERT_TRUE(vhDeviceList.add(entry));
    }
    startServing();
    testsupport::LogCapture capture;
    StreamSocket unread(Poco::Net::SocketAddress::IPv4);
    unread.setReceiveBufferSize(4096);
    unread.connect(linkAddress);
    ASSERT_TRUE(sendFrame(listDevices, unread));
    const auto asked = Clock::now();
    // A reply sent blocking would hold each of them for its whole bound; the first may still wait
    // while the daemon builds the list's reply, which takes about a second under Wine on a loaded
    // machine.
    constexpr int answerLimitMs = acceptedTransferLimitMs * 2 / 3;
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        EXPECT_TRUE(answers()) << i;
        EXPECT_LT(msSince(start), answerLimitMs) << i;
    }
    ASSERT_TRUE(waitFor([&] { return capture.contains("Can't send full frame to server"); }));
    EXPECT_GE(msSince(asked), acceptedTransferLimitMs - 50);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("EE: Can't send full frame to server, only ", 0), 0u) << lines[0];
    EXPECT_TRUE(answers());
    EXPECT_TRUE(daemon.stopAndJoin(2000, false));
}

TEST_F(DaemonThread, StopIsSeenWithinOneWaitAndThePortCloses) {
    startServing();
    const auto start = Clock::now();
    EXPECT_TRUE(daemon.stopAndJoin(2000, false));
    EXPECT_LT(msSince(start), 600);
    EXPECT_TRUE(linkRefused());

    // Destroyed while it runs: it stops and joins itself.
    {
        ASSERT_TRUE(VHInitServer());
        ZonStartableThread<MorvikDaemonThd> running;
        running.start(-1);
        ASSERT_TRUE(testsupport::waitFor(answers));
    }
    EXPECT_TRUE(linkRefused());
}

TEST_F(DaemonThread, AfterAFailedStartTheListIsServedOnceAndThePortCloses) {
    startupStatus = 94;
    addStatusRecord(StatusFatal, 8, "");
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture capture;
    startServing();
    EXPECT_NE(
        exchange(listDevices)
            .find(R"("VHErrCode":8,"VHErrMsg":"Service process is not elevated","VHErrType":4)"),
        std::string::npos);
    EXPECT_TRUE(daemon.join(2000, false));
    EXPECT_TRUE(linkRefused());
    EXPECT_TRUE(capture.has("DD: Done MorvikDaemonThd::run()"));
}

// The port is bound by the thread's owner alone: a thread started without the listen socket binds
// none and ends at once.
TEST_F(DaemonThread, WithoutTheListenSocketItBindsNoneAndEndsAtOnce) {
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture capture;
    daemon.start(-1);
    EXPECT_TRUE(daemon.join(2000, false));
    EXPECT_TRUE(
        capture.has("EE: Daemon thread started without the link's listen socket, exiting ..."))
        << testing::PrintToString(capture.lines());
    EXPECT_FALSE(capture.contains("VHInitServer"));
    EXPECT_FALSE(VHServerListening());
    EXPECT_TRUE(linkRefused());
}

TEST_F(DaemonThread, ServesTheListenSocketThatItsOwnerOpened) {
    testsupport::LoggerAt logger("debug");
    ASSERT_TRUE(VHInitServer());
    testsupport::LogCapture capture;
    daemon.start(-1);
    ASSERT_TRUE(testsupport::waitFor(answers));
    EXPECT_EQ(exchange(listDevices), emptyListReply);
    EXPECT_FALSE(capture.contains("VHInitServer")) << "the thread bound the port again";
    EXPECT_FALSE(capture.contains("listen socket"));
    daemon.requestStop();
    EXPECT_TRUE(daemon.join(2000, false));
    EXPECT_FALSE(VHServerListening());
    EXPECT_TRUE(linkRefused());
}
