/*
 * Runs the installed program as a child process in command mode and checks its exit codes, its
 * console lines and the requests it sends. Tests that create a TestListener have it accept and
 * record each request, and in one case answer with a given reply. Tests without one check how each
 * command behaves when nothing accepts its connection. The listUSB tests build a USB tree under
 * the installation root and point the program at it through MORVIK_HOST_USB_ROOT before running
 * it.
 */
#include "support/InstalledProgram.h"
#include "support/SysfsTree.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace testsupport;

using Command = InstalledProgram;

// With no listener, each command ends with its own code, 54, 56, 57 and 58. Status prints no
// "Can't connect" line, while list does. All four runs together must finish within two seconds, so
// each refused connection has to fail at once rather than wait out a timeout.
TEST(CommandMode, WithoutADaemonEachCommandEndsWithItsCode) {
    Command command;
    const auto started = std::chrono::steady_clock::now();
    // The extra words after status do not change its code, 54.
    const auto status = command.run({"status", "extra", "words"});
    EXPECT_EQ(status.exitCode, 54);
    EXPECT_EQ(status.out.find("Can't connect"), std::string::npos) << status.out;

    const auto list = command.run({"list"});
    EXPECT_EQ(list.exitCode, 56);
    EXPECT_TRUE(hasLine(list.out, "EE: Can't connect locally to server (127.0.0.1:7679) morvik "
                                  "not started ?"))
        << list.out;
    EXPECT_EQ(command.run({"connect", "1-2"}).exitCode, 57);
    EXPECT_EQ(command.run({"disconnect", "1-2"}).exitCode, 58);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The expected requests show the JSON keys in sorted order, with VHDevAddress before type. The
// address is passed through verbatim, including its space and escaped quotes. The word after list
// is dropped.
TEST(CommandMode, RequestsCarryTheirTypeAndTheAddressUnchanged) {
    TestListener listener;
    Command command;
    EXPECT_EQ(command.run({"status"}).exitCode, 0);
    EXPECT_EQ(command.run({"list", "ignored"}).exitCode, 0);
    EXPECT_EQ(command.run({"connect", "1-2.3"}).exitCode, 0);
    EXPECT_EQ(command.run({"disconnect", "a \"b\""}).exitCode, 0);
    EXPECT_EQ(listener.requests(),
              (std::vector<std::string>{R"({"type":328})", R"({"type":324})",
                                        R"({"VHDevAddress":"1-2.3","type":326})",
                                        R"({"VHDevAddress":"a \"b\"","type":327})"}));
}

// Both a missing address and a second address end with 64 and send nothing, so the argument count
// is checked before any connection is made.
TEST(CommandMode, DeviceCommandsNeedExactlyOneAddress) {
    TestListener listener;
    Command command;
    const auto missing = command.run({"connect"});
    EXPECT_EQ(missing.exitCode, 64);
    EXPECT_TRUE(
        hasLine(missing.out, "CC: VHServer: Argument missing, cmd 'connect', need <cmd, addr>"))
        << missing.out;
    const auto extra = command.run({"disconnect", "a", "b"});
    EXPECT_EQ(extra.exitCode, 64);
    EXPECT_TRUE(hasLine(extra.out,
                        "CC: VHServer: Additional argument(s), cmd 'disconnect', need <cmd, addr>"))
        << extra.out;
    EXPECT_TRUE(listener.requests().empty());
}

// The listener answers with an error reply: the command prints its message, prints no device
// lines, and still exits with 0.
TEST(CommandMode, ListReportsTheReplysErrorAndStillEndsWith0) {
    TestListener listener(R"({"VHDevList":[],"VHErrCode":1,"VHErrMsg":"VirtualHere integration )"
                          R"(is not enabled","VHErrType":4,"type":325})");
    Command command;
    const auto list = command.run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(hasLine(list.out, "EE: morvik: Error getting VH device list: VirtualHere "
                                  "integration is not enabled"))
        << list.out;
    EXPECT_EQ(list.out.find("VirtualHere device"), std::string::npos) << list.out;
}

// Each listener is destroyed at the end of its block, before the next one is created. Both the
// reply without error fields and the second listener's case end with 70.
TEST(CommandMode, UnreadableListReplyOrResetEndsWith70) {
    Command command;
    {
        TestListener listener(R"({"VHDevList":[],"type":325})");
        EXPECT_EQ(command.run({"list"}).exitCode, 70);
    }
    {
        TestListener listener("", true);
        EXPECT_EQ(command.run({"list"}).exitCode, 70);
    }
}

// Command names are matched case-sensitively: "Status" is treated like "foo", and both exit with 0
// without sending any request.
TEST(CommandMode, UnknownCommandsDoNothing) {
    TestListener listener;
    Command command;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"Status"}, std::vector<std::string>{"foo", "bar"}}) {
        const auto run = command.run(args);
        EXPECT_EQ(run.exitCode, 0) << args[0];
        // The support starts all the same (here without a library).
        EXPECT_TRUE(hasLine(run.out, "WW: VHSupport is disabled")) << run.out;
    }
    EXPECT_TRUE(listener.requests().empty());
}

// Two devices on controller 1 must give devices 0 and 1 and no device 2. The leading newline in
// the searched text checks that each device starts its own line.
TEST(CommandMode, ListUsbPrintsOneLinePerDeviceOfThisMachine) {
    Command command;
    SysfsTree tree(command.install.root());
    tree.addController(1, 4);
    UsbDeviceModel mouse;
    mouse.vendorId = 0x46d;
    mouse.productId = 0x10;
    mouse.manufacturer = "Logi";
    mouse.product = "Mouse";
    tree.addDevice("usb1", 1, mouse);
    UsbDeviceModel disk;
    disk.vendorId = 0x781;
    disk.productId = 0x5581;
    disk.product = "Ultra";
    tree.addDevice("usb1", 2, disk);
    // This is set after the tree is built and before the run, so the program enumerates this tree.
    command.install.environment()["MORVIK_HOST_USB_ROOT"] = tree.root();

    const auto run = command.run({"listUSB", "ignored"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\nVirtualHere device 0: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nVirtualHere device 1: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("VirtualHere device 2: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Logi Mouse"), std::string::npos) << run.out;
}

// Passing std::nullopt as the controller's third argument makes the enumeration fail, which must
// end with 255 and an error line.
TEST(CommandMode, ListUsbEndsWith255WhenTheEnumerationFails) {
    Command command;
    SysfsTree tree(command.install.root());
    tree.addController(1, 2, std::nullopt);
    command.install.environment()["MORVIK_HOST_USB_ROOT"] = tree.root();
    const auto run = command.run({"listUSB"});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(hasLine(run.out, "EE: Enumerate HostController failed")) << run.out;
}
