// The daemon's start against the link's port: the one place that binds it.
#include "app/daemon/DaemonStart.h"

#include "DaemonLogSetup.h"
#include "app/link/LinkFrame.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

using namespace zon;
using testsupport::LogSetup;

// A taken port ends the start with 75 right after its two fatal lines, before the VirtualHere side
// starts and without the wait for the termination request.
TEST(DaemonStartPort, TakenPortEndsTheStartWith75BeforeTheServer) {
    LogSetup setup;
    Poco::Net::ServerSocket other;
    other.bind(Poco::Net::SocketAddress(morvikLinkHost, morvikLinkPort), true, false);
    other.listen();
    bool waited = false;
    DaemonSettings settings;
    settings.programDir = setup.dir.path();
    settings.logFilePath = setup.dir.path() + "daemon.log";
    settings.logLevel = "debug";
    settings.waitForTermination = [&waited] { waited = true; };
    testsupport::LogCapture capture;
    testing::internal::CaptureStdout();
    const int code = runDaemonStart(settings);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, 75);
    EXPECT_FALSE(waited);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("FF: VHInitServer: Bind of socket failed '", 0), 0u)
        << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "FF: Can't open listen port, exiting ...");
}
