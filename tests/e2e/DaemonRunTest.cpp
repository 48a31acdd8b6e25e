// The whole daemon in a temporary installation with the stand-in library and server: its start,
// its requests over the link, its failed starts, its end, and the road of a USB event from the
// server's hook line to the list that the product's client reads.
#include "app/link/LinkClient.h"
#include "platform/process/ProcessTable.h"
#include "support/AcceptedConnection.h"
#include "support/DaemonFixture.h"

#include <Poco/File.h>
#include <Poco/Net/NetException.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

const std::string shutdownLines[] = {"Shutting down daemon thread", "Shutting down udb server",
                                     "Done shutting down daemon thread", "Done shutting down"};

using DaemonRun = DaemonFixture;

// The process has ended: reaped, or a zombie that the system's reaper has not collected yet (the
// server runs detached, so it is not the daemon's to collect).
bool processEnded(std::uint32_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    return !fileExists(stat) || readFile(stat).find(") Z ") != std::string::npos;
}

} // namespace

TEST_F(DaemonRun, FreshDaemonListsNothingAndReportsItsServer) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    EXPECT_EQ(linkExchange(listDevices), emptyListReply);
    ASSERT_TRUE(server.waitReady());

    const LinkReply status = send(statusRequest);
    const std::string config = readFile(cnf());
    const std::string nameLine = config.substr(0, config.find('\n'));
    ASSERT_EQ(nameLine.rfind("ServerName=", 0), 0u) << config;
    EXPECT_EQ(status.object->getValue<std::string>("VHSvrName"), nameLine.substr(11));
    EXPECT_EQ(status.object->get("VHSvrRunning").toString(), "1");
    EXPECT_EQ(status.object->get("VHSvrService").toString(), "0");
    EXPECT_EQ(status.object->get("VHClntConnected").toString(), "0");
    EXPECT_EQ(status.object->getValue<std::string>("MorvikVersion"), "16.0.0");
    EXPECT_EQ(status.code(), 0);
    EXPECT_FALSE(status.object->has("VHErrType"));
    EXPECT_NE(log().find("Starting VirtualHere server"), std::string::npos);
}

TEST_F(DaemonRun, RequestsChangeTheListAndAnswerWithTheirRecords) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    const std::string bound = "0x46d/0x10, VendorID: 0x46d ProdID : 0x10 (bound) - enabled";
    const std::string named = "Logitech Receiver @ '1-2', VendorID: 0x46d ProdID : 0x10";
    const struct {
        std::string request;
        std::string record;
        std::vector<std::string> devices;
    } steps[] = {
        {deviceEvent("onBind", "1-2"),
         "1/0/Added new bound device into list (onBind): " + bound,
         {"1-2:2:"}},
        {deviceEvent("onBind", "1-2"), "1/0/Set device to 'bound' (onBind): " + bound, {"1-2:2:"}},
        {deviceEvent("onEnumeration", "1-2"),
         "1/0/Pushed new device into list: " + named + " (discovered) - enabled",
         {"1-2:0:Logitech Receiver"}},
        {R"({"type":326,"VHDevAddress":"1-2"})",
         "2/6/Device not in 'exported' state 1-2",
         {"1-2:0:Logitech Receiver"}},
        {deviceEvent("onUnbind", "1-2"),
         "1/0/Updated device in list (unbind): " + named + " (exported) - enabled",
         {"1-2:1:Logitech Receiver"}},
        {R"({"type":327,"VHDevAddress":"1-2"})",
         "2/6/Device not in 'bound' state 1-2",
         {"1-2:1:Logitech Receiver"}},
        {R"({"type":326,"VHDevAddress":"1-2"})",
         "1/0/Device changed to 'bind-requested' state 1-2",
         {"1-2:3:Logitech Receiver"}},
        {R"({"type":327,"VHDevAddress":"1-2"})",
         "1/0/Releasing device 1-2",
         {"1-2:4:Logitech Receiver"}},
        {R"({"type":326,"VHDevAddress":"9-9"})",
         "2/5/Can't find device 9-9",
         {"1-2:4:Logitech Receiver"}},
        {R"({"type":327})",
         "2/21/Disconnect VH address parameter missing",
         {"1-2:4:Logitech Receiver"}},
        {R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1-2"})",
         "2/21/Command prod-id parameter missing",
         {"1-2:4:Logitech Receiver"}},
        {deviceEvent("onReset", "1-2"), "1/0/", {"1-2:4:Logitech Receiver"}},
        {R"({"type":330})", "2/24/Unsupported message code 330", {"1-2:4:Logitech Receiver"}},
        {deviceEvent("onDeviceUnplug", "1-2"),
         "1/0/Deleting unplugged device: " + named + " (release requested) - enabled",
         {}},
        {deviceEvent("onDeviceUnplug", "1-2"),
         "1/0/Deleting unplugged device, device already removed",
         {}},
    };
    for (const auto& step : steps) {
        const LinkReply reply = send(step.request);
        EXPECT_EQ(reply.record(), step.record) << step.request;
        EXPECT_EQ(reply.devices(), step.devices) << step.request;
    }
}

TEST_F(DaemonRun, ClientConnectionAndTunnel) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    send(deviceEvent("onBind", "1-2"));
    send(deviceEvent("onUnbind", "1-3", 1, 2));
    send(deviceEvent("onDeviceUnplug", "1-3", 1, 2));
    send(deviceEvent("onEnumeration", "1-3", 1, 2));
    EXPECT_EQ(send(R"({"type":334})").record(), "1/0/Tunnel connected");

    LinkReply reply = send(clientEvent("onClientConnect", "17"));
    EXPECT_EQ(reply.record().rfind("1/0/Client connected: 10.0.0.7, conn 17, took 0.", 0), 0u)
        << reply.record();
    EXPECT_EQ(reply.record().back(), 's');
    EXPECT_EQ(reply.devices().size(), 2u);
    for (const auto& device : reply.devices())
        EXPECT_NE(device.find(":1:"), std::string::npos) << device;
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "1");

    reply = send(clientEvent("onClientDisconnect", "16"));
    EXPECT_EQ(reply.record(), "0/0/Previous VH connection disconnected");
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "1");

    reply = send(clientEvent("onClientDisconnect", "17"));
    EXPECT_EQ(reply.record(), "0/23/Client disconnected");
    for (const auto& device : reply.devices())
        EXPECT_NE(device.find(":0:"), std::string::npos) << device;
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "0");

    send(clientEvent("onClientConnect", "18"));
    reply = send(R"({"type":331})");
    EXPECT_EQ(reply.record(), "1/0/Tunnel disconnected");
    for (const auto& device : reply.devices())
        EXPECT_NE(device.find(":0:"), std::string::npos) << device;
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "0");
}

TEST_F(DaemonRun, ConnectRequestWithoutAnEventFallsBackAfter8000ms) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    send(deviceEvent("onUnbind", "1-2"));
    send(deviceEvent("onUnbind", "1-2"));
    // The daemon stamps the request between `asked` and `answered`: a list read back within
    // 8000 ms of `asked` still shows it, one asked for 8100 ms after `answered` no longer does.
    const auto asked = Clock::now();
    send(R"({"type":326,"VHDevAddress":"1-2"})");
    const auto answered = Clock::now();
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(6000));
    const LinkReply before = send(listDevices);
    ASSERT_LT(msSince(asked), 8000) << "the list was read back too late to show the request";
    EXPECT_EQ(before.devices(), std::vector<std::string>{"1-2:3:"});
    std::this_thread::sleep_until(answered + std::chrono::milliseconds(8100));
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1-2:1:"});
}

TEST_F(DaemonRun, BadRequestsLeaveTheDaemonServing) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    for (const auto& frame : unanswerableFrames()) {
        {
            Poco::Net::StreamSocket peer;
            peer.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort));
            sendRaw(peer, frame);
        }
        EXPECT_EQ(linkExchange(listDevices), emptyListReply) << frame;
        daemon->out();
    }

    // A client that holds half a frame delays the next one no longer than the link's limit.
    Poco::Net::StreamSocket half;
    half.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort));
    sendRaw(half, lengthPrefix(40) + R"({"type")");
    const auto start = Clock::now();
    std::string second;
    EXPECT_TRUE(zon::sendRequest(listDevices, second, true));
    EXPECT_EQ(second, emptyListReply);
    EXPECT_LT(msSince(start), zon::acceptedTransferLimitMs + 1500);
}

struct FailureCase {
    const char* name;
    std::function<void(Installation&)> prepare;
    std::string fatalLine;
    // The fatal record as "type/code/text"; a text that ends in "*" is a prefix.
    std::string record;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedStart : public DaemonRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedStart, ServesOneListWithTheFatalRecordThenRefuses) {
    const FailureCase& c = GetParam();
    if (!elevated() && c.fatalLine != "VHSupport is disabled !!")
        GTEST_SKIP() << "the case needs an elevated daemon (root)";
    c.prepare(install);
    start();
    // The status reply leaves the fatal record queued for the list.
    EXPECT_EQ(send(statusRequest).code(), 0);
    const std::string record = send(listDevices).record();
    if (c.record.back() == '*')
        EXPECT_EQ(record.rfind(c.record.substr(0, c.record.size() - 1), 0), 0u) << record;
    else
        EXPECT_EQ(record, c.record);
    EXPECT_TRUE(waitFor(linkRefused, 2000));
    const std::string text = log();
    EXPECT_NE(text.find(":FF:("), std::string::npos) << text;
    EXPECT_NE(text.find(c.fatalLine), std::string::npos) << text;
    EXPECT_NE(text.find("Done MorvikDaemonThd::run()"), std::string::npos) << text;
    // The process stays until it is asked to end.
    EXPECT_EQ(::kill(daemon->pid(), 0), 0);
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, FailedStart,
    testing::Values(
        FailureCase{"IntegrationDisabled",
                    [](Installation& i) {
                        i.write("velmora-client.xml",
                                "<config><Client><VirtualHere><Enabled>false</Enabled>"
                                "</VirtualHere></Client></config>");
                    },
                    "VHSupport is disabled !!", "4/1/VirtualHere integration is not enabled"},
        FailureCase{
            "LibraryMissing",
            [](Installation& i) { Poco::File(i.root() + "bin/libVirtualHereServer.dll").remove(); },
            "VHSupport is disabled !!", "4/1/VirtualHere USB module not found"},
        FailureCase{"ServerMissing",
                    [](Installation& i) { Poco::File(i.programDir() + "qxvhwin64.exe").remove(); },
                    "VHSupport is disabled !!", "4/4/Can't find or execute '*"},
        FailureCase{"NotElevated",
                    [](Installation& i) { i.environment()["MORVIK_HOST_ELEVATION"] = "0"; },
                    "morvik: Need administrative privileges, exiting ...",
                    "4/8/Service process is not elevated"},
        FailureCase{"ConfigurationFileIsAFolder",
                    [](Installation& i) {
                        Poco::File(i.programDir() + "vhserver.cnf").createDirectories();
                    },
                    "morvik: Can't create server config file: '",
                    "4/13/Can't create server configuration file"},
        FailureCase{"ServerStartFails",
                    [](Installation& i) { i.environment()["MORVIK_SIM_VHLIB_FAIL"] = "vhsStart"; },
                    "morvik: Can't start server, err ",
                    "4/16/Can't start USB integration server service"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The daemon's process scope names the installation's folder, as written for its server or by
// another path to the same folder (the hand start from the program folder).
struct ScopeSpelling {
    const char* name;
    std::function<std::string(const Installation&)> scope;
};

void PrintTo(const ScopeSpelling& c, std::ostream* out) {
    *out << c.name;
}

class RunningServer : public DaemonRun, public testing::WithParamInterface<ScopeSpelling> {};

TEST_P(RunningServer, IsStoppedAndStartedAgain) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    install.write("morvik/vhserver.cnf", "ServerName=Old\n");
    BackgroundProgram old(install.programDir() + "qxvhwin64.exe", {"-c", cnf()},
                          install.environment(), install.programDir());
    ASSERT_TRUE(server.waitReady());
    const std::uint32_t oldPid = server.serverPid();
    install.environment()[platform::processScopeVariable] = GetParam().scope(install);
    start();
    EXPECT_TRUE(server.waitReady(10000, oldPid));
    EXPECT_EQ(old.wait(5000), 0);
    const std::string text = log();
    const auto restarting = text.find("Restarting VirtualHere server:");
    ASSERT_NE(restarting, std::string::npos) << text;
    EXPECT_LT(restarting, text.find("Stopping VirtualHere server"));
    EXPECT_EQ(text.find("Starting VirtualHere server"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ScopeSpellings, RunningServer,
    testing::Values(ScopeSpelling{"AsWritten", [](const Installation& i) { return i.root(); }},
                    ScopeSpelling{"ThroughTheProgramFolder",
                                  [](const Installation& i) { return i.programDir() + ".."; }}),
    [](const testing::TestParamInfo<ScopeSpelling>& info) { return info.param.name; });

// A second daemon in the same installation (a hand start while the service runs) finds the link's
// port taken before it touches the server: it ends at once, and the first daemon's server and
// configuration stay as they were.
TEST_F(DaemonRun, SecondDaemonEndsWithoutTouchingTheFirstOnesServer) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    ASSERT_TRUE(server.waitReady());
    const std::uint32_t serverPid = server.serverPid();
    const std::string config = readFile(cnf());

    BackgroundProgram second(install.program(), {}, install.environment());
    const int code = second.wait(10000);
    if (code == -1) {
        // Still running: its shutdown is part of what must leave the first daemon's server alone.
        second.signal(SIGTERM);
        second.wait();
    }
    EXPECT_EQ(code, 75) << second.out();
    const std::string out = second.out();
    EXPECT_TRUE(hasLine(out, "FF: Can't open listen port, exiting ...")) << out;
    EXPECT_NE(out.find("\nFF: VHInitServer: Bind of socket failed '"), std::string::npos) << out;
    for (const char* untouched : {"Loaded library", "VirtualHere server", "Shutting down"})
        EXPECT_EQ(out.find(untouched), std::string::npos) << untouched << "\n" << out;

    EXPECT_EQ(server.serverPid(), serverPid);
    EXPECT_EQ(::kill(static_cast<pid_t>(serverPid), 0), 0) << "the first daemon's server ended";
    EXPECT_EQ(readFile(cnf()), config);
    const LinkReply status = send(statusRequest);
    EXPECT_EQ(status.object->get("VHSvrRunning").toString(), "1");
    // The second daemon's lines are in the log too, after its banner.
    const std::string text = log();
    const auto banner = text.find("started with PID " + std::to_string(second.pid()) + "\n");
    ASSERT_NE(banner, std::string::npos) << text;
    EXPECT_NE(text.find("):Can't open listen port, exiting ...\n", banner), std::string::npos)
        << text;
}

TEST_F(DaemonRun, TerminationSignalsEndItInOrder) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        start();
        ASSERT_TRUE(server.waitReady());
        const std::uint32_t serverPid = server.serverPid();
        // A client that holds half a frame does not hold the end beyond the link's limit.
        Poco::Net::StreamSocket half;
        half.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort));
        sendRaw(half, lengthPrefix(40) + R"({"type")");
        ASSERT_TRUE(waitFor([&] { return acceptedByListener(half); }));
        const auto asked = Clock::now();
        EXPECT_EQ(stop(sig), 0);
        EXPECT_LT(msSince(asked), zon::acceptedTransferLimitMs + 2000);

        const std::string text = log();
        std::size_t at = 0;
        for (const std::string& line : shutdownLines) {
            at = text.find("):" + line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        }
        EXPECT_TRUE(linkRefused());
        EXPECT_TRUE(processEnded(serverPid)) << "the server still runs";
        Poco::File(install.programDir() + "morvik-daemon.log").remove();
    }
}

// A console that nobody reads (here the output pipe, which the test leaves alone) holds up neither
// the requests nor the daemon's end; the log file has every line.
TEST_F(DaemonRun, AConsoleThatIsNotReadHoldsUpNeitherRequestsNorTheEnd) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    const std::string tunnelConnected = R"({"type":334})";
    // Some 100 bytes of console lines each: far more than the pipe holds.
    for (int i = 1; i <= 2000; ++i)
        ASSERT_FALSE(linkExchange(tunnelConnected).empty()) << "request " << i;
    const RunResult event = runProgram(install.program(), {"onBind", "1-2", "abc", "0x3a", "usb1"},
                                       install.environment(), install.programDir());
    EXPECT_EQ(event.exitCode, 0) << event.out;

    const auto asked = Clock::now();
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(2000, false), 0);
    EXPECT_LT(msSince(asked), 2000);
    const std::string text = log();
    EXPECT_NE(text.find("):Done shutting down\n"), std::string::npos);
    EXPECT_NE(text.find("Received VH Server command: 'onBind', address '1-2'"), std::string::npos);
}

TEST_F(DaemonRun, UsbEventTravelsFromTheServerHookToTheList) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    ASSERT_TRUE(server.waitReady());
    const std::vector<std::string> device{"1-2", "10", "46d", "usb1/1-2"};
    for (const char* event : {"enumerate", "bind"})
        serverEvent(event, device);
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1-2:2:Logitech Receiver"});

    EXPECT_EQ(server.send("connect", {"10.0.0.5", "17"}).exitCode, 0);
    EXPECT_EQ(send(listDevices).devices(), std::vector<std::string>{"1-2:1:Logitech Receiver"});
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "1");
    EXPECT_EQ(server.send("unplug", device).exitCode, 0);
    EXPECT_TRUE(send(listDevices).devices().empty());
    EXPECT_EQ(server.send("disconnect", {"10.0.0.5", "17", "client went away"}).exitCode, 0);
    EXPECT_EQ(send(statusRequest).object->get("VHClntConnected").toString(), "0");
}

// A burst of event runs started at once, as a hub full of devices causes. The daemon serves one
// connection at a time and a run waits a bounded time, so not every run is answered: each ends
// with 0 (answered), 50 (not answered) or 70 (its connection reset by the daemon); at least the
// wave's floor is answered, and every answered event has reached the list. The counts are
// printed for the record.
TEST_F(DaemonRun, BurstOfEventRunsLosesNoAnsweredEvent) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    const int burst = 100;
    struct Wave {
        const char* event;
        int bus;
        int firstId;
        std::size_t answeredFloor;
    };
    // Bound devices first, then announced ones; the announced have no name to find, so each
    // costs the daemon its three naming tries (60 ms), and fewer are answered in time.
    for (const Wave& wave : {Wave{"onBind", 3, 0x1000, 50}, Wave{"onEnumeration", 4, 0x3000, 20}}) {
        SCOPED_TRACE(wave.event);
        std::vector<std::unique_ptr<BackgroundProgram>> runs;
        const auto started = Clock::now();
        for (int i = 0; i < burst; ++i) {
            const std::string address = std::to_string(wave.bus) + "-" + std::to_string(i);
            char id[16];
            std::snprintf(id, sizeof id, "%x", wave.firstId + i);
            runs.push_back(std::make_unique<BackgroundProgram>(
                install.program(),
                std::vector<std::string>{wave.event, address, id, id, "usb-" + address},
                install.environment(), install.programDir()));
        }
        std::map<int, int> exitCodes;
        std::vector<std::string> answered;
        for (int i = 0; i < burst; ++i) {
            const int code = runs[i]->wait(120000);
            ++exitCodes[code];
            EXPECT_TRUE(code == 0 || code == 50 || code == 70) << "run " << i << " ended " << code;
            if (code == 0)
                answered.push_back(std::to_string(wave.bus) + "-" + std::to_string(i));
            daemon->out();
        }
        const long long took = msSince(started);
        EXPECT_GE(answered.size(), wave.answeredFloor);

        // The daemon may still be working through the requests of runs that gave up waiting, and
        // its backlog may still be full: ask until it answers.
        std::string reply;
        ASSERT_TRUE(waitFor(
            [&] {
                reply = linkExchange(listDevices);
                daemon->out();
                return !reply.empty();
            },
            30000));
        std::set<std::string> listed;
        for (const std::string& device : LinkReply::parse(reply).devices())
            if (device.rfind(std::to_string(wave.bus) + "-", 0) == 0)
                listed.insert(device.substr(0, device.find(':')));
        for (const std::string& address : answered)
            EXPECT_EQ(listed.count(address), 1u) << address << " ended 0 but is not listed";
        std::cout << wave.event << " burst of " << burst << " in " << took
                  << " ms: " << answered.size() << " answered, " << listed.size()
                  << " listed; exit codes";
        for (const auto& [code, count] : exitCodes)
            std::cout << " " << code << " x" << count;
        std::cout << std::endl;
    }
}
