/*
 * End-to-end tests of the program run as an event forwarder: each run passes an event name and its
 * arguments, and a TestListener in the test process records every request the program sends. The
 * tests compare exit codes, console output and the recorded JSON frames. Device events take four
 * arguments, and client events take two or three. Wrong counts and refused arguments send nothing,
 * and each failure has its own exit code.
 */
#include "support/InstalledProgram.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

using Forwarder = InstalledProgram;

TEST(EventForwarder, DeviceEventSendsOneFrameAndEndsSilently) {
    TestListener listener;
    Forwarder forwarder;
    // The arguments are address, product id, vendor id and path: "abc" read as hex gives 2748 and
    // "0x3a" gives 58.
    auto run = forwarder.run({"onBind", "1-2", "abc", "0x3a", "usb1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    // Keys come out in alphabetical order, and the type field is the same for every event.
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
    // "-17" and "--timeout" after the event name are sent as the connection id and the reason, not
    // parsed as options.
    EXPECT_EQ(forwarder.run({"onClientConnect", "10.0.0.5", "-17"}).exitCode, 0);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "10.0.0.5", "17", "--timeout"}).exitCode, 0);
    EXPECT_EQ(
        listener.requests(),
        (std::vector<std::string>{
            R"({"VHClientIP":"10.0.0.5","VHConnectionID":"-17","VHSvrEvent":"onClientConnect","type":322})",
            R"({"VHClientIP":"10.0.0.5","VHConnectionID":"17","VHReason":"--timeout","VHSvrEvent":"onClientDisconnect","type":322})"}));
}

// Options abbreviated as the option processor allows: the words after the event name are still
// the event's arguments, not the help, an undeclared option, or the daemon's switch.
TEST(EventForwarder, AbbreviatedOptionsBeforeTheEventLeaveItsArgumentsToIt) {
    TestListener listener;
    Forwarder forwarder;
    // "--logF" and "--logL" are abbreviations; the trailing "-h", "4" and "-r" must still reach
    // the event as its last argument.
    const std::vector<std::string> runs[] = {
        {"--logF", "x.log", "onBind", "1", "2", "3", "-h"},
        {"--logL", "debug", "onBind", "-1", "2", "3", "4"},
        {"--logF", "x.log", "onClientDisconnect", "1", "2", "-r"},
    };
    for (const auto& args : runs) {
        const RunResult run = forwarder.run(args);
        EXPECT_EQ(run.exitCode, 0) << args.back();
        // Neither stdout nor stderr may carry help text or option errors.
        EXPECT_EQ(run.out + run.err, "") << args.back();
    }
    EXPECT_EQ(
        listener.requests(),
        (std::vector<std::string>{
            R"({"VHDevAddress":"1","VHDevPath":"-h","VHDevProductId":2,"VHDevVendorId":3,"VHSvrEvent":"onBind","type":322})",
            R"({"VHDevAddress":"-1","VHDevPath":"4","VHDevProductId":2,"VHDevVendorId":3,"VHSvrEvent":"onBind","type":322})",
            R"({"VHClientIP":"1","VHConnectionID":"2","VHReason":"-r","VHSvrEvent":"onClientDisconnect","type":322})"}));
}

TEST(EventForwarder, WrongCountsAndRefusedArgumentsSendNothing) {
    TestListener listener;
    Forwarder forwarder;
    auto run = forwarder.run({"onUnbind", "a", "b", "c"});
    // The exit codes differ per check: 2 for a device event missing arguments, 3 for
    // onClientConnect with the wrong count, 4 for onClientDisconnect, and 5 for a reason
    // containing a line feed.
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
    // None of the refused runs reached the listener.
    EXPECT_TRUE(listener.requests().empty());
}

TEST(EventForwarder, UnreachableDaemonGivesTheGroupsCode) {
    // No TestListener is created, so nothing accepts the connection.
    Forwarder forwarder;
    const std::string refused =
        "Can't connect locally to server (127.0.0.1:7679) morvik not started ?";
    auto run = forwarder.run({"onBind", "1-2", "1", "2", "p"});
    // Each event group has its own code: 50 for device events, 51 for connect and 52 for
    // disconnect.
    EXPECT_EQ(run.exitCode, 50);
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    EXPECT_EQ(forwarder.run({"onClientConnect", "ip", "1"}).exitCode, 51);
    EXPECT_EQ(forwarder.run({"onClientDisconnect", "ip", "1", "r"}).exitCode, 52);
}

TEST(EventForwarder, ConnectionResetByTheDaemonEndsWith70) {
    // The listener is set up to reset the connection, which the forwarder reports as exit code 70.
    TestListener listener("", true);
    Forwarder forwarder;
    EXPECT_EQ(forwarder.run({"onBind", "1-2", "1", "2", "p"}).exitCode, 70);
}
