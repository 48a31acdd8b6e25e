/*
 * Tests of the local link between client and daemon: how frames go out on the wire, how they are
 * read however they arrive, how broken or slow frames are refused and logged, how a request is
 * exchanged, and how the listen port is held. Each test builds a DaemonSide, which binds the
 * listen socket and accepts connections, then connects peers to linkAddress. LogCapture collects
 * the log lines that each step writes. Clock::now() with msSince checks each time limit against a
 * tolerance below and above it.
 */
#include "app/link/LinkClient.h"
#include "app/link/LinkFrame.h"
#include "app/link/LinkServer.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "support/LinkTestSupport.h"
#include "support/TestSupport.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zon;
using namespace testsupport;
using Poco::Net::StreamSocket;

namespace {

// The one address the peers connect to and the daemon listens on, so a listener bound elsewhere in
// a test takes the same port.
const Poco::Net::SocketAddress linkAddress(morvikLinkHost, morvikLinkPort);

// The system's own texts of the codes (Wine words some of them differently from Windows).
const std::string noErrorText = systemErrorText(platform::ERROR_SUCCESS_CODE);
const std::string invalidDataText = systemErrorText(platform::ERROR_INVALID_DATA_CODE);
const std::string timeoutText = systemErrorText(platform::WSAETIMEDOUT_CODE);

StreamSocket connectPeer() {
    StreamSocket peer;
    peer.connect(linkAddress);
    return peer;
}

// Everything the peer sends until it closes its sending side.
std::string receiveUntilClosed(StreamSocket& socket) {
    std::string bytes;
    char buffer[4096];
    int count;
    // Stops at the first count of zero, which arrives only once the peer has shut down its sending
    // side; without that, the call blocks.
    while ((count = socket.receiveBytes(buffer, sizeof buffer)) > 0)
        bytes.append(buffer, count);
    return bytes;
}

// The daemon side: the listen socket bound and one accepted connection.
struct DaemonSide {
    // EXPECT rather than ASSERT, so a failed bind is reported and the test still goes on to its
    // own checks.
    DaemonSide() { EXPECT_TRUE(VHInitServer()); }

    StreamSocket accept() {
        StreamSocket connection;
        // waitForClient gives 1 when a client was accepted within 2000 ms and 0 when none came, as
        // LinkListen.WaitForClientReportsNoneOrOne shows.
        EXPECT_EQ(waitForClient(2000, connection), 1);
        return connection;
    }
};

} // namespace

TEST(LinkFrames, SentByteExact) {
    DaemonSide daemon;
    const std::string longText(300, 'x');
    // Each row pairs a body with its exact wire bytes: a 4-byte length, lowest byte first, then
    // the body. For example, 300 is 0x012C, so the prefix is 2C 01 00 00.
    const std::pair<std::string, std::string> table[] = {
        {"", std::string("\0\0\0\0", 4)},
        {"{}", std::string("\x02\0\0\0{}", 6)},
        {longText, std::string("\x2C\x01\0\0", 4) + longText},
    };
    for (const auto& row : table) {
        StreamSocket client = connectPeer();
        StreamSocket connection = daemon.accept();
        ASSERT_TRUE(sendFrame(row.first, client));
        // Shutting down the send side ends receiveUntilClosed on the daemon side once the frame is
        // in.
        client.shutdownSend();
        EXPECT_EQ(receiveUntilClosed(connection), row.second) << row.first;
    }
}

TEST(LinkFrames, ReadWhateverPiecesTheyArriveIn) {
    DaemonSide daemon;
    const std::string largest(maxFrameLength, 'a');
    const struct {
        std::vector<std::string> pieces;
        std::string body;
    } table[] = {
        {{std::string("\x02", 1), std::string("\0", 1), std::string("\0", 1), std::string("\0", 1),
          "{", "}"},
         "{}"},
        {{lengthPrefix(0)}, ""},
        {{lengthPrefix(5) + std::string("ab\0cd", 5)}, "ab"},
        {{lengthPrefix(maxFrameLength), largest}, largest},
    };
    for (const auto& row : table) {
        StreamSocket peer = connectPeer();
        StreamSocket connection = daemon.accept();
        std::thread sender([&] {
            for (const auto& piece : row.pieces) {
                sendRaw(peer, piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        testsupport::LogCapture capture;
        EXPECT_EQ(readFrame(connection), row.body);
        sender.join();
        // A good frame, however it is split, writes no log line.
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(LinkFrames, BrokenFramesAreRefused) {
    DaemonSide daemon;
    // A negative length, or one above the limit, is refused as such, before anything is allocated.
    const std::string aboveLimit = " bytes, limit is " + std::to_string(maxFrameLength) + " bytes";
    const struct {
        std::string bytes;
        std::string firstLine;
        std::string failure;
    } table[] = {
        {"", "EE: Can't read message size, only 0 bytes read", noErrorText},
        {std::string("\x01\0", 2), "EE: Can't read message size, only 2 bytes read", noErrorText},
        {"\xFF\xFF\xFF\xFF", "EE: Can't allocate buffer of -1 bytes", invalidDataText},
        {std::string("\0\0\0\x80", 4), "EE: Can't allocate buffer of -2147483648 bytes",
         invalidDataText},
        {lengthPrefix(0x7FFFFFFF), "EE: Can't receive message of 2147483647" + aboveLimit,
         invalidDataText},
        {lengthPrefix(maxFrameLength + 1),
         "EE: Can't receive message of " + std::to_string(maxFrameLength + 1) + aboveLimit,
         invalidDataText},
        {lengthPrefix(10) + "abc",
         "EE: Received only 3 bytes of message, should be 10, err " + noErrorText, noErrorText},
    };
    for (const auto& row : table) {
        StreamSocket peer = connectPeer();
        sendRaw(peer, row.bytes);
        // The peer closes before the accept, so readFrame meets the end of the stream right after
        // the given bytes rather than waiting for more.
        peer.close();
        StreamSocket connection = daemon.accept();
        testsupport::LogCapture capture;
        EXPECT_EQ(readFrame(connection), "");
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{row.firstLine,
                                            "EE: Failed to receive message " + row.failure}));
        // On any refused frame, readFrame also closes the connection.
        EXPECT_FALSE(connection.impl()->initialized()) << "socket left open";
    }
}

TEST(LinkFrames, SilentPeerIsDroppedAndTheNextServed) {
    DaemonSide daemon;
    StreamSocket silent = connectPeer();
    // Two of the four prefix bytes, and the socket stays open. The read then waits out the
    // connection's receive timeout of acceptedTransferLimitMs (see the checks after the accept in
    // WaitForClientReportsNoneOrOne) and fails with the timeout text.
    sendRaw(silent, std::string("\x02\0", 2));
    StreamSocket next = connectPeer();
    ASSERT_TRUE(sendFrame("{}", next));

    StreamSocket connection = daemon.accept();
    testsupport::LogCapture capture;
    const auto start = Clock::now();
    EXPECT_EQ(receiveMessage(connection), "");
    EXPECT_GE(msSince(start), acceptedTransferLimitMs - 50);
    EXPECT_LT(msSince(start), acceptedTransferLimitMs + 1000);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"EE: Can't read message size, only 2 bytes read",
                                        "EE: Failed to receive message " + timeoutText}));

    // The second peer waited in the backlog all along and is served only after the silent one is
    // dropped.
    connection = daemon.accept();
    EXPECT_EQ(receiveMessage(connection), "{}");
}

TEST(LinkFrames, PeerThatNeverReadsTheReplyIsDropped) {
    DaemonSide daemon;
    StreamSocket peer = connectPeer();
    StreamSocket connection = daemon.accept();
    // 16 MiB is more than the socket buffers hold, so with a peer that never reads, the send
    // stalls until its limit runs out.
    const std::string reply(16 * 1024 * 1024, 'r');
    testsupport::LogCapture capture;
    const auto start = Clock::now();
    // Bounded by the limit (not a hang); the wide margin covers a heavily loaded machine.
    EXPECT_FALSE(sendMessage(reply, connection));
    EXPECT_LT(msSince(start), 4 * acceptedTransferLimitMs);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("EE: Can't send full frame to server, only ", 0), 0u);
    EXPECT_NE(capture.lines()[0].find(" of 16777216 bytes sent"), std::string::npos);
    // A send that fails also closes the connection.
    EXPECT_FALSE(connection.impl()->initialized());
}

TEST(LinkRequest, ExchangeWithADaemon) {
    DaemonSide daemon;
    // A reply of length 0 counts as no reply.
    for (const std::string answer : {R"({"type":325})", ""}) {
        std::string request;
        // sendRequest blocks until its reply comes, so the daemon's accept, read and answer run on
        // their own thread.
        std::thread server([&] {
            StreamSocket connection = daemon.accept();
            request = receiveMessage(connection);
            sendMessage(answer, connection);
        });
        std::string reply = "stale";
        EXPECT_EQ(sendRequest(R"({"type":324})", reply, true), !answer.empty());
        server.join();
        EXPECT_EQ(request, R"({"type":324})");
        EXPECT_EQ(reply, answer);
    }
}

TEST(LinkRequest, NoDaemonMeansFalseAtOnce) {
    const std::string connectError =
        "EE: Can't connect locally to server (127.0.0.1:7679) morvik not started ?";
    // With nothing listening, the connect is refused at once. The reply is cleared either way, and
    // logErrors=false writes no line.
    for (bool logErrors : {true, false}) {
        testsupport::LogCapture capture;
        std::string reply = "stale";
        const auto start = Clock::now();
        EXPECT_FALSE(sendRequest("{}", reply, logErrors));
        EXPECT_LT(msSince(start), 100);
        EXPECT_EQ(reply, "");
        EXPECT_EQ(capture.lines(),
                  logErrors ? std::vector<std::string>{connectError} : std::vector<std::string>{});
    }
}

TEST(LinkRequest, ConnectGivesUpAfterItsLimit) {
    // A listener whose queue is full lets further connections hang.
    Poco::Net::ServerSocket full;
    full.bind(linkAddress, true, false);
    // With a backlog of 0, the 4 connects with a 50 ms timeout fill the queue. The ones that time
    // out throw, and that is expected, so it is caught and ignored.
    full.listen(0);
    std::vector<StreamSocket> queued;
    for (int i = 0; i < 4; ++i) {
        queued.emplace_back();
        try {
            queued.back().connect(linkAddress, Poco::Timespan(50000));
        } catch (const Poco::Exception&) {
        }
    }
    testsupport::LogCapture capture;
    std::string reply;
    const auto start = Clock::now();
    EXPECT_FALSE(sendRequest("{}", reply, true));
    const long long elapsed = msSince(start);
    // The client's connect gives up after connectLimitUs, checked here in ms with 5 ms of slack
    // and well under 200 ms.
    EXPECT_GE(elapsed, connectLimitUs / 1000 - 5);
    EXPECT_LT(elapsed, 200);
    EXPECT_TRUE(capture.contains("Can't connect locally to server (127.0.0.1:7679)"));
}

TEST(LinkRequest, SilentDaemonDoesNotHoldTheClient) {
    // The connect completes through the backlog, but no request is ever read, so the client waits
    // replyWaitLimitMs for the reply's length and fails with the timeout text.
    DaemonSide daemon; // listens, never accepts
    testsupport::LogCapture capture;
    std::string reply;
    const auto start = Clock::now();
    EXPECT_FALSE(sendRequest("{}", reply, true));
    EXPECT_GE(msSince(start), replyWaitLimitMs - 50);
    EXPECT_LT(msSince(start), replyWaitLimitMs + 1000);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"EE: Can't read message size, only 0 bytes read",
                                        "EE: Failed to receive message " + timeoutText}));
}

TEST(LinkListen, OnlyOneListenerOnThePort) {
    const std::string inUse = systemErrorText(platform::WSAEADDRINUSE_CODE);
    {
        Poco::Net::ServerSocket other;
        other.bind(linkAddress, true, false);
        // While another socket holds the port, VHInitServer fails with one FF line that quotes the
        // address-in-use text.
        other.listen();
        testsupport::LogCapture capture;
        EXPECT_FALSE(VHInitServer());
        EXPECT_FALSE(VHServerListening());
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        EXPECT_EQ(line.rfind("FF: VHInitServer: Bind of socket failed '", 0), 0u) << line;
        EXPECT_NE(line.find("' + " + inUse), std::string::npos) << line;
    }
    // The other listener is closed on leaving the block above, so this bind succeeds.
    testsupport::LogCapture capture;
    EXPECT_TRUE(VHInitServer());
    EXPECT_TRUE(VHServerListening());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"DD: VHInitServer: Listen socket created at port 7679"});
    Poco::Net::ServerSocket second;
    // Refused as the address in use (Linux) or as access denied (Windows: exclusive use).
    EXPECT_THROW(second.bind(linkAddress, true, false), Poco::IOException);
}

TEST(LinkListen, WaitForClientReportsNoneOrOne) {
    DaemonSide daemon;
    StreamSocket connection;
    const auto start = Clock::now();
    EXPECT_EQ(waitForClient(100, connection), 0);
    // 5 ms of slack below the 100 ms wait.
    EXPECT_GE(msSince(start), 95);
    StreamSocket peer = connectPeer();
    EXPECT_EQ(waitForClient(100, connection), 1);
    // Each accepted connection gets acceptedTransferLimitMs as its receive timeout, which is what
    // bounds a silent peer.
    EXPECT_EQ(connection.getReceiveTimeout().totalMilliseconds(), acceptedTransferLimitMs);
    EXPECT_EQ(requiredMorvikVersion(), "16.0.0");
}
