// The hook lines of a written vhserver.cnf, run by the stand-in VirtualHere server for simulated
// events: what the program receives, and what the forwarder then sends on the link.
#include "common/virtualhere/VHSupport.h"
#include "support/ConfigFixture.h"
#include "support/SimServerControl.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

struct HookEvent {
    const char* event;
    const char* hook;
    std::vector<std::string> values;
};

// The six hooked events, with values as the server hands them over: blanks and double quotes
// inside a value keep it one argument.
const std::vector<HookEvent> hookedEvents = {
    {"bind", "onBind", {"1-2", "abc", "0x3a", "usb 1/port \"2\""}},
    {"enumerate", "onEnumeration", {"1-2", "ABC", "3A", "usb1"}},
    {"unbind", "onUnbind", {"1-2", "abc", "0x3a", ""}},
    {"unplug", "onDeviceUnplug", {"3-1.4", "0", "ffff", "p a t h"}},
    {"connect", "onClientConnect", {"10.0.0.5", "17"}},
    {"disconnect", "onClientDisconnect", {"10.0.0.5", "17", "client went away"}},
};

// An installation whose vhserver.cnf is written as the daemon writes it, with the stand-in
// server started on it.
class HookRoundTrip : public ::testing::Test {
protected:
    // MORVIK_TEST_RECORD is the path that the script from recordingProgram writes its arguments
    // to; the server lifetime is set to 60.
    void SetUp() override {
        install.write("velmora-client.xml", "<config/>");
        install.addServer();
        install.environment()["MORVIK_SIM_SERVER_LIFETIME"] = "60";
        install.environment()["MORVIK_TEST_RECORD"] = record();
    }
    // The configuration is written while the program folder is entered, which is where cnf() and
    // the server later look for it; the server name and port set here are the ones its log
    // reports.
    void writeConfig() {
        WorkingDirectory entered(install.programDir());
        ConfigFixture config("<config><Client><VirtualHere><ServerName>Office-PC</ServerName>"
                             "<ServerPort>18000</ServerPort></VirtualHere></Client></config>");
        ASSERT_TRUE(zon::VHSupport::createVHServerConfig());
    }
    // The server runs in the program folder on cnf() and logs to log(); events may be sent through
    // control only after waitReady succeeds.
    void startServer() {
        server =
            std::make_unique<BackgroundProgram>(install.programDir() + "qxvhwin64.exe",
                                                std::vector<std::string>{"-c", cnf(), "-l", log()},
                                                install.environment(), install.programDir());
        ASSERT_TRUE(control.waitReady());
    }
    // The program folder's morvik.exe replaced by one that records its arguments and ends
    // with 7.
    void recordingProgram() {
        // printf writes $0 and every argument, each ended by a NUL byte, so values with blanks,
        // quotes or newlines stay separate and an empty value stays an empty word.
        install.write("morvik/morvik.exe", "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > "
                                           "\"$MORVIK_TEST_RECORD\"\nexit 7\n");
        ::chmod(install.program().c_str(), 0755);
    }
    std::vector<std::string> recorded() const {
        std::vector<std::string> words;
        const std::string text = readFile(record());
        // Each word ends at a NUL, so the NUL printf writes after the last argument closes the
        // last word and nothing after it is kept.
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
             start = end + 1)
            words.push_back(text.substr(start, end - start));
        return words;
    }
    std::string cnf() const { return install.programDir() + "vhserver.cnf"; }
    std::string log() const { return install.programDir() + "vhserver.log"; }
    std::string record() const { return install.root() + "record"; }

    Installation install;
    SimServerControl control{install.programDir()};
    std::unique_ptr<BackgroundProgram> server;
};

} // namespace

// With the recording script in place of morvik.exe, each hook arrives as program path, hook name,
// then the values in the table's order, and the script's exit code 7 comes back in the answer.
TEST_F(HookRoundTrip, ProgramReceivesTheEventAndItsValuesInTheForwardersOrder) {
    recordingProgram();
    writeConfig();
    startServer();
    EXPECT_NE(readFile(log()).find("config read, ServerName Office-PC, TCPPort 18000\n"),
              std::string::npos);
    for (const HookEvent& e : hookedEvents) {
        SCOPED_TRACE(e.event);
        // Removed before each event so that the record left by the previous event cannot pass for
        // this one's.
        std::remove(record().c_str());
        const HookAnswer answer = control.send(e.event, e.values);
        EXPECT_TRUE(answer.ran) << answer.text;
        EXPECT_EQ(answer.exitCode, 7);
        std::vector<std::string> expected{install.program(), e.hook};
        expected.insert(expected.end(), e.values.begin(), e.values.end());
        EXPECT_EQ(recorded(), expected);
    }
    // The server has no hook line for a plugged device.
    std::remove(record().c_str());
    const HookAnswer plugged = control.send("plug", {"1-2", "abc", "0x3a", "usb1"});
    EXPECT_FALSE(plugged.ran);
    EXPECT_EQ(plugged.text, "error no hook line onDevicePlug");
    // No record file shows that nothing was run for the plug event.
    EXPECT_FALSE(fileExists(record()));
}

// The real program runs here, once from the server's hook and once by hand with the same arguments
// for each event, so the listener receives the frames in pairs that should be equal.
TEST_F(HookRoundTrip, FrameOnTheLinkEqualsTheForwarderRunByHand) {
    TestListener listener;
    writeConfig();
    startServer();
    for (const HookEvent& e : hookedEvents) {
        SCOPED_TRACE(e.event);
        const HookAnswer answer = control.send(e.event, e.values);
        EXPECT_TRUE(answer.ran) << answer.text;
        EXPECT_EQ(answer.exitCode, 0);
        std::vector<std::string> arguments{e.hook};
        arguments.insert(arguments.end(), e.values.begin(), e.values.end());
        EXPECT_EQ(runProgram(install.program(), arguments, install.environment()).exitCode, 0);
    }
    const auto frames = listener.requests();
    // Frames 2i and 2i+1 belong to event i: the hook's run first, then the run by hand.
    ASSERT_EQ(frames.size(), 2 * hookedEvents.size());
    for (std::size_t i = 0; i < hookedEvents.size(); ++i)
        EXPECT_EQ(frames[2 * i], frames[2 * i + 1]) << hookedEvents[i].event;
    // For the bind event the hex values are read as numbers: "abc" gives product id 2748 (0xabc)
    // and "0x3a" gives vendor id 58; the keys are in sorted order and the slash in the path is
    // escaped as \/.
    EXPECT_EQ(frames[0], R"({"VHDevAddress":"1-2","VHDevPath":"usb 1\/port \"2\"",)"
                         R"("VHDevProductId":2748,"VHDevVendorId":58,"VHSvrEvent":"onBind",)"
                         R"("type":322})");

    // A value that the forwarder refuses reaches it as it is, and nothing is sent.
    const HookAnswer refused = control.send("disconnect", {"10.0.0.5", "17", "line\nfeed"});
    // The hook still runs, and the forwarder ends with 5 because of the newline in the reason; the
    // unchanged frame count shows that nothing was sent.
    EXPECT_TRUE(refused.ran);
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_EQ(listener.requests().size(), frames.size());
}

TEST_F(HookRoundTrip, ServerAnswersWhyAHookCouldNotRun) {
    const std::string missing = install.programDir() + "missing.exe";
    // Each hook line written here fails in its own way: onBind lacks the start "" /b prefix,
    // onUnbind names a program that does not exist, onClientConnect has the prefix with nothing
    // after it, and there is no onClientDisconnect line at all.
    install.write("morvik/vhserver.cnf", "ServerName=x\nonBind=\"/bin/true onBind\"\n"
                                         "onUnbind=\"start \"\" /b \"" +
                                             missing +
                                             "\" onUnbind\"\n"
                                             "onClientConnect=\"start \"\" /b\"\n");
    startServer();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"bind", "1", "2", "3", "4"}, "error hook line onBind does not begin with start \"\" /b"},
        {{"unbind", "1", "2", "3", "4"},
         "error can't run " + missing + ": No such file or directory"},
        {{"connect", "ip", "1"},
         "error hook line onClientConnect names no program after start "
         "\"\" /b"},
        {{"disconnect", "ip", "1", "r"}, "error no hook line onClientDisconnect"},
        {{"bind", "1", "2"}, "error bind takes 4 values"},
        {{"replug"}, "error unknown event 'replug'"},
    };
    // The first word of each request is the event and the rest are its values; none of these cases
    // runs a hook, and the answer text says why.
    for (const auto& [request, text] : cases) {
        const std::vector<std::string> values(request.begin() + 1, request.end());
        const HookAnswer answer = control.send(request[0], values);
        EXPECT_FALSE(answer.ran);
        EXPECT_EQ(answer.text, text);
    }
}
