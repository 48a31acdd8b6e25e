// Texts from outside (request fields, the raw request text, USB string descriptors) in the
// daemon's log and console and in the command mode's lines: each line stays one line without
// control bytes, which are written as "\xHH"; the texts themselves, as the link carries them,
// stay as they came.
#include "support/DaemonFixture.h"
#include "support/InstalledProgram.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testsupport;

namespace {

const std::string forgedLine = "2026-01-01 00:00:00.000:FF:(0):Fatal: forged";
// A product text that would end the line, forge an error line and colour the terminal.
const std::string hostileProduct = "Mo\nEE: forged\x1b[31m";
const std::string escapedProduct = "Mo\\x0AEE: forged\\x1B[31m";

bool controlFree(const std::string& line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Every line of the daemon's log is one stamped entry of the log format, without control bytes.
void expectOneLinePerEntry(const std::string& log) {
    static const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}:[A-Z]{2}:\(\d+\):.*)");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    for (const std::string& line : linesOf(log)) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        EXPECT_TRUE(controlFree(line)) << line;
    }
}

std::size_t linesEndingWith(const std::string& text, const std::string& end) {
    std::size_t count = 0;
    for (const std::string& line : linesOf(text))
        if (line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            ++count;
    return count;
}

UsbDeviceModel hostileDevice() {
    UsbDeviceModel device;
    device.vendorId = 0x46d;
    device.productId = 0x10;
    device.manufacturer = "Logi";
    device.product = hostileProduct;
    return device;
}

using DaemonLogLines = DaemonFixture;

} // namespace

TEST_F(DaemonLogLines, ForgedAddressAndRawLineFeedsStayOneLineEach) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    start();
    const LinkReply forged = send(R"({"type":326,"VHDevAddress":"9-9\n)" + forgedLine + R"("})");
    // An address with a control byte is refused as the forwarder refuses it.
    EXPECT_EQ(forged.record(), "2/21/Connect VH address parameter missing");
    const LinkReply raw = send("{\"type\":326,\n\"VHDevAddress\":\n\"9-8\"\r\n}\n");
    EXPECT_EQ(raw.record(), "2/5/Can't find device 9-8");
    const std::string console = daemon->out();
    ASSERT_EQ(stop(), 0);

    const std::string log = this->log();
    expectOneLinePerEntry(log);
    EXPECT_EQ(linesEndingWith(log, "VH_CONNECT_DEVICE => message: "
                                   "{\"type\":326,\"VHDevAddress\":\"9-9\\n" +
                                       forgedLine + "\"}"),
              1u)
        << log;
    EXPECT_EQ(linesEndingWith(log, "):Error: Connect VH address parameter missing"), 1u) << log;
    EXPECT_EQ(linesEndingWith(log,
                              "VH_CONNECT_DEVICE => message: "
                              "{\"type\":326,\\x0A\"VHDevAddress\":\\x0A\"9-8\"\\x0D\\x0A}\\x0A"),
              1u)
        << log;
    EXPECT_EQ(linesEndingWith(log, "):Error: Can't find device 9-8"), 1u) << log;

    // The console copy: the same lines in their console form.
    EXPECT_TRUE(hasLine(console, "EE: Error: Connect VH address parameter missing")) << console;
    for (const std::string& line : linesOf(console)) {
        EXPECT_NE(line, forgedLine);
        EXPECT_TRUE(controlFree(line)) << line;
    }
}

TEST_F(DaemonLogLines, EscapingLeavesTheDeviceTextsOnTheLinkAlone) {
    if (!elevated())
        GTEST_SKIP() << "the daemon starts its server elevated (as root)";
    SysfsTree tree(install.root());
    tree.addController(1, 4);
    tree.addDevice("usb1", 2, hostileDevice());
    install.environment()["MORVIK_HOST_USB_ROOT"] = tree.root();
    start();

    const LinkReply reply = send(deviceEvent("onEnumeration", "1-2", 0x46d, 0x10, "usb-1-2"));
    // The daemon names devices from the cache without their non-printable bytes; the reply
    // carries that name as the entry holds it, and so does the log.
    const std::string stored = "Logi MoEE: forged[31m";
    EXPECT_EQ(reply.devices(), std::vector<std::string>{"1-2:0:" + stored});
    const Poco::JSON::Object::Ptr device = reply.object->getArray("VHDevList")->getObject(0);
    EXPECT_EQ(device->getValue<std::string>("VHDevPath"), "usb-1-2");
    const std::string console = daemon->out();
    ASSERT_EQ(stop(), 0);

    const std::string log = this->log();
    expectOneLinePerEntry(log);
    EXPECT_NE(log.find("Pushed new device into list: " + stored + " @ '1-2'"), std::string::npos)
        << log;
    for (const std::string& line : linesOf(console))
        EXPECT_TRUE(controlFree(line)) << line;
    EXPECT_FALSE(hasLine(console, "EE: forged")) << console;
}

TEST(CommandModeLines, ListUsbWritesControlBytesOfDeviceTextsEscaped) {
    InstalledProgram program;
    SysfsTree tree(program.install.root());
    tree.addController(1, 4);
    tree.addDevice("usb1", 1, hostileDevice());
    program.install.environment()["MORVIK_HOST_USB_ROOT"] = tree.root();

    const RunResult run = program.run({"listUSB"});
    EXPECT_EQ(run.exitCode, 0);
    std::size_t deviceLines = 0;
    for (const std::string& line : linesOf(run.out)) {
        EXPECT_TRUE(controlFree(line)) << line;
        EXPECT_NE(line.rfind("EE: forged", 0), 0u) << run.out;
        if (line.rfind("VirtualHere device ", 0) == 0) {
            ++deviceLines;
            EXPECT_EQ(line.rfind("VirtualHere device 0: Logi " + escapedProduct + " @ ", 0), 0u)
                << line;
        }
    }
    EXPECT_EQ(deviceLines, 1u) << run.out;
}
