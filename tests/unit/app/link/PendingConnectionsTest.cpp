// The daemon's open connections: waited on together with the listen socket, each read without
// blocking under its own time limit, bounded in number.
#include "app/link/PendingConnections.h"
#include "app/link/LinkFrame.h"
#include "app/link/LinkServer.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "support/LinkTestSupport.h"
#include "support/TestSupport.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zon;
using namespace testsupport;
using Poco::Net::StreamSocket;

namespace {

const Poco::Net::SocketAddress linkAddress(morvikLinkHost, morvikLinkPort);
const std::string timeoutText = systemErrorText(platform::WSAETIMEDOUT_CODE);
const std::string halfFrame = lengthPrefix(40) + R"({"type")";
// More than the sockets of a connection take at once.
const std::string largeReply(16 * 1024 * 1024, 'r');

StreamSocket connectPeer(const std::string& opening = "") {
    StreamSocket peer;
    peer.connect(linkAddress);
    sendRaw(peer, opening);
    return peer;
}

// True when the daemon's side closes the connection within `waitMs` (a reset counts as closed):
// the daemon sends nothing on a connection without a whole request.
bool closedByDaemon(StreamSocket& peer, int waitMs) {
    if (!peer.poll(milliseconds(waitMs), Poco::Net::Socket::SELECT_READ))
        return false;
    char byte;
    try {
        return peer.receiveBytes(&byte, 1) == 0;
    } catch (const Poco::Exception&) {
        return true;
    }
}

class Pending : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VHInitServer()); }
    void TearDown() override { VHCloseServer(); }

    // Waits on the link, as the daemon does, until a frame is done or `limitMs` passed.
    bool awaitFrame(ArrivedFrame& frame, int limitMs = 5000) {
        const auto start = Clock::now();
        do {
            EXPECT_GE(waitForClients(50, pending), 0);
            if (pending.next(frame))
                return true;
        } while (msSince(start) < limitMs);
        return false;
    }
    // Waits on the link until a frame is handed out (true), or until the connections that came
    // are all closed without one (false, their frames failed).
    bool awaitFrameOrClose(ArrivedFrame& frame) {
        bool handedOut = false;
        bool opened = false;
        EXPECT_TRUE(waitFor([&] {
            EXPECT_GE(waitForClients(20, pending), 0);
            opened = opened || pending.size() > 0;
            handedOut = pending.next(frame);
            return handedOut || (opened && pending.size() == 0);
        }));
        return handedOut;
    }
    // Waits on the link until `count` connections are open; false when a frame was done first.
    bool awaitOpen(std::size_t count) {
        ArrivedFrame frame;
        return waitFor([&] {
            EXPECT_GE(waitForClients(20, pending), 0);
            EXPECT_FALSE(pending.next(frame)) << "a frame was done: '" << frame.text << "'";
            return pending.size() == count;
        });
    }

    PendingConnections pending;
};

} // namespace

TEST_F(Pending, IdleAndHalfSentConnectionsHoldUpNoOtherRequest) {
    std::vector<StreamSocket> idle;
    for (int i = 0; i < 10; ++i)
        idle.push_back(connectPeer(i % 2 == 0 ? "" : halfFrame));
    ASSERT_TRUE(awaitOpen(idle.size()));

    for (int i = 0; i < 5; ++i) {
        StreamSocket client = connectPeer();
        const std::string request = R"({"type":324,"n":)" + std::to_string(i) + "}";
        const auto start = Clock::now();
        ASSERT_TRUE(sendFrame(request, client));
        ArrivedFrame frame;
        ASSERT_TRUE(awaitFrame(frame, 1000));
        EXPECT_LT(msSince(start), 500);
        EXPECT_EQ(frame.text, request);
        EXPECT_TRUE(pending.reply(frame.connection, "{}"));
        EXPECT_EQ(readFrame(client), "{}");
    }
    EXPECT_EQ(pending.size(), idle.size());
    for (auto& peer : idle)
        EXPECT_FALSE(closedByDaemon(peer, 0));
}

TEST_F(Pending, FramesAreHandedOutInTheOrderTheyArriveWhole) {
    const std::string first = R"({"type":322,"VHSvrEvent":"onReset"})";
    StreamSocket early = connectPeer(lengthPrefix(first.size()) + first.substr(0, 10));
    ASSERT_TRUE(awaitOpen(1));
    StreamSocket late = connectPeer();
    ASSERT_TRUE(sendFrame("{}", late));
    ArrivedFrame frame;
    ASSERT_TRUE(awaitFrame(frame));
    EXPECT_EQ(frame.text, "{}");
    sendRaw(early, first.substr(10));
    ASSERT_TRUE(awaitFrame(frame));
    EXPECT_EQ(frame.text, first);
    EXPECT_EQ(pending.size(), 0u);
}

TEST_F(Pending, EachConnectionRunsOutOfTimeOnItsOwn) {
    StreamSocket older = connectPeer(std::string("\x02\0", 2));
    ASSERT_TRUE(awaitOpen(1));
    const auto olderAccepted = Clock::now();
    ArrivedFrame frame;
    // A second later, a second connection with part of its body.
    EXPECT_FALSE(awaitFrame(frame, 1000));
    StreamSocket younger = connectPeer(lengthPrefix(10) + "abc");
    ASSERT_TRUE(awaitOpen(2));
    const auto youngerAccepted = Clock::now();

    testsupport::LogCapture capture;
    ASSERT_TRUE(awaitOpen(1));
    EXPECT_GE(msSince(olderAccepted), acceptedTransferLimitMs - 50);
    EXPECT_LT(msSince(olderAccepted), acceptedTransferLimitMs + 500);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"EE: Can't read message size, only 2 bytes read",
                                        "EE: Failed to receive message " + timeoutText}));
    EXPECT_TRUE(closedByDaemon(older, 1000));
    EXPECT_EQ(pending.size(), 1u);
    ASSERT_LT(msSince(youngerAccepted), acceptedTransferLimitMs - 500);
    EXPECT_FALSE(closedByDaemon(younger, 0));

    capture.clear();
    ASSERT_TRUE(awaitOpen(0));
    EXPECT_GE(msSince(youngerAccepted), acceptedTransferLimitMs - 50);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"EE: Received only 3 bytes of message, should be 10, err " +
                                            timeoutText,
                                        "EE: Failed to receive message " + timeoutText}));
    EXPECT_TRUE(closedByDaemon(younger, 1000));
    EXPECT_EQ(pending.size(), 0u);
}

TEST_F(Pending, PastTheBoundTheLongestWaitingIsClosedFirst) {
    const auto start = Clock::now();
    std::vector<StreamSocket> idle;
    for (std::size_t i = 0; i < maxOpenConnections; ++i) {
        idle.push_back(connectPeer(i == 0 ? std::string("\x07", 1) : ""));
        ASSERT_TRUE(awaitOpen(idle.size()));
    }
    testsupport::LogCapture capture;
    StreamSocket client = connectPeer();
    ASSERT_TRUE(sendFrame("{}", client));

    ArrivedFrame frame;
    ASSERT_TRUE(awaitFrame(frame));
    EXPECT_EQ(frame.text, "{}");
    // Closed to make room, not for its own limit.
    ASSERT_LT(msSince(start), acceptedTransferLimitMs);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"EE: Can't read message size, only 1 bytes read",
                                        "EE: Failed to receive message " + timeoutText}));
    EXPECT_TRUE(closedByDaemon(idle.front(), 1000));
    EXPECT_EQ(pending.size(), maxOpenConnections - 1);
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(closedByDaemon(idle[i], 0)) << i;
}

TEST_F(Pending, FramesGiveWhatReadFrameGives) {
    const std::string largest(maxFrameLength, 'a');
    const std::vector<std::string> table = {
        "",
        std::string("\x01\0", 2),
        "\xFF\xFF\xFF\xFF",
        lengthPrefix(0x7FFFFFFF),
        lengthPrefix(maxFrameLength + 1),
        lengthPrefix(10) + "abc",
        lengthPrefix(0),
        lengthPrefix(2) + "{}" + lengthPrefix(2) + "[]",
        lengthPrefix(5) + std::string("ab\0cd", 5),
        lengthPrefix(maxFrameLength) + largest,
    };
    for (const auto& bytes : table) {
        const std::string shown = bytes.substr(0, 16);
        std::vector<std::string> lines[2];
        std::string texts[2];
        for (int way = 0; way < 2; ++way) {
            StreamSocket peer = connectPeer();
            std::thread sender([&] {
                try {
                    sendRaw(peer, bytes);
                    peer.shutdownSend();
                } catch (const Poco::Exception&) {
                    // Refused before the last bytes went out.
                }
            });
            testsupport::LogCapture capture;
            if (way == 0) {
                StreamSocket connection;
                ASSERT_EQ(waitForClient(2000, connection), 1);
                texts[way] = readFrame(connection);
            } else {
                ArrivedFrame frame;
                texts[way] = awaitFrameOrClose(frame) ? frame.text : "";
            }
            sender.join();
            lines[way] = capture.lines();
        }
        EXPECT_EQ(texts[1], texts[0]) << shown;
        EXPECT_EQ(lines[1], lines[0]) << shown;
        EXPECT_EQ(pending.size(), 0u);
    }
}

// Replies that their peers do not take at once: each waits with its connection, holding up no
// other frame, and goes out as its peer reads.
TEST_F(Pending, AReplyGoesOutAsItsPeerReads) {
    StreamSocket slow = connectPeer();
    ASSERT_TRUE(sendFrame("{}", slow));
    ArrivedFrame frame;
    ASSERT_TRUE(awaitFrame(frame));
    ASSERT_TRUE(pending.reply(frame.connection, largeReply));
    ASSERT_EQ(pending.size(), 1u) << "the socket took the whole reply at once";

    for (int i = 0; i < 3; ++i) {
        StreamSocket client = connectPeer();
        ASSERT_TRUE(sendFrame("{}", client));
        const auto start = Clock::now();
        ASSERT_TRUE(awaitFrame(frame, 1000));
        EXPECT_TRUE(pending.reply(frame.connection, "[]"));
        EXPECT_EQ(readFrame(client), "[]");
        EXPECT_LT(msSince(start), 500);
    }
    // Everything until the daemon closes: the whole frame.
    std::string received;
    std::thread reader([&] {
        slow.setReceiveTimeout(milliseconds(5000));
        char buffer[64 * 1024];
        int count;
        while ((count = slow.receiveBytes(buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
    });
    testsupport::LogCapture capture;
    EXPECT_TRUE(awaitOpen(0));
    reader.join();
    EXPECT_EQ(received.size(), 4 + largeReply.size());
    EXPECT_TRUE(received == lengthPrefix(largeReply.size()) + largeReply);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
}

// A reply whose peer does not take it within the limit, one whose peer leaves first, and one
// closed to make room for a new connection: each is closed with its line, the others kept.
TEST_F(Pending, RepliesThatDoNotGoOutEndOnlyTheirOwnConnection) {
    enum class End { Limit, Reset, Close, Room };
    const std::string unsent = "EE: Can't send full frame to server, only ";
    for (const End end : {End::Limit, End::Reset, End::Close, End::Room}) {
        const int way = static_cast<int>(end);
        StreamSocket peer = connectPeer();
        ASSERT_TRUE(sendFrame("{}", peer)) << way;
        ArrivedFrame frame;
        ASSERT_TRUE(awaitFrame(frame)) << way;
        ASSERT_TRUE(pending.reply(frame.connection, largeReply)) << way;
        const auto started = Clock::now();
        ASSERT_EQ(pending.size(), 1u) << way;
        std::vector<StreamSocket> idle;
        if (end == End::Room) {
            // Taken one by one, so that the backlog never fills.
            for (std::size_t open = 2; open <= maxOpenConnections; ++open) {
                idle.push_back(connectPeer());
                ASSERT_TRUE(awaitOpen(open));
            }
        }
        testsupport::LogCapture capture;
        if (end == End::Room) {
            idle.push_back(connectPeer());
            ASSERT_TRUE(waitFor([&] {
                EXPECT_GE(waitForClients(20, pending), 0);
                EXPECT_FALSE(pending.next(frame));
                return !capture.lines().empty();
            }));
            EXPECT_EQ(pending.size(), maxOpenConnections);
        } else {
            if (end != End::Limit) {
                peer.setLinger(end == End::Reset, 0);
                peer.close();
            }
            ASSERT_TRUE(awaitOpen(0)) << way;
        }
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << way << testing::PrintToString(lines);
        if (end == End::Limit || end == End::Room) {
            EXPECT_EQ(lines[0].rfind(unsent, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(" of " + std::to_string(largeReply.size()) + " bytes sent"),
                      std::string::npos)
                << lines[0];
        } else {
            EXPECT_EQ(lines[0].rfind("EE: Request connection failed: ", 0), 0u) << lines[0];
        }
        if (end == End::Limit)
            EXPECT_GE(msSince(started), acceptedTransferLimitMs - 50);
        else
            EXPECT_LT(msSince(started), acceptedTransferLimitMs - 500) << way;
        pending.closeAll();
    }
}

// At the bound, one wait takes every client that waits, closing as many of the longest waiting
// connections, so that the small backlog empties.
TEST_F(Pending, AtTheBoundOneWaitTakesEveryWaitingClient) {
    std::vector<StreamSocket> idle;
    // Taken one by one, so that the backlog never fills.
    for (std::size_t i = 0; i < maxOpenConnections; ++i) {
        idle.push_back(connectPeer());
        ASSERT_TRUE(awaitOpen(idle.size()));
    }
    // As many as the backlog holds.
    constexpr int waiting = 12;
    std::vector<StreamSocket> clients;
    for (int i = 0; i < waiting; ++i) {
        clients.push_back(connectPeer());
        ASSERT_TRUE(sendFrame("{}", clients.back()));
    }
    testsupport::LogCapture capture;
    ASSERT_EQ(waitForClients(1000, pending), 1);
    EXPECT_EQ(capture.lines().size(), 2u * waiting);
    int handedOut = 0;
    ArrivedFrame frame;
    while (pending.next(frame))
        ++handedOut;
    EXPECT_EQ(handedOut, waiting);
    for (int i = 0; i < waiting; ++i)
        EXPECT_TRUE(closedByDaemon(idle[i], 1000)) << i;
    EXPECT_FALSE(closedByDaemon(idle[waiting], 0));
}
