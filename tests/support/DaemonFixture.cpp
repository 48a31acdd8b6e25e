/*
 * Gives each test a fresh installation whose daemon it can start, talk to and stop. SetUp writes
 * the files and environment; start launches the daemon and waits for its link; send and
 * serverEvent drive it; stop ends it. Stop drops the daemon, so TearDown stops only a daemon that
 * a test left running.
 */
#include "support/DaemonFixture.h"

#include <Poco/File.h>

#include <unistd.h>

namespace testsupport {

bool DaemonFixture::elevated() {
    return ::geteuid() == 0;
}

void DaemonFixture::SetUp() {
    install.write("velmora-client.xml", "<config/>");
    install.addLibrary();
    install.addServer();
    Poco::File(install.root() + "usb").createDirectories();
    install.environment()["MORVIK_HOST_USB_ROOT"] = install.root() + "usb";
    install.environment()["MORVIK_HOST_PNP_FIXTURE"] =
        install.write("pnp.txt", "USB\\VID_046D&PID_0010\\1-2\tLogitech Receiver\tusbhid\n");
    // A server that the daemon starts ends by itself after 120 seconds, even if the daemon leaves
    // it behind.
    install.environment()["MORVIK_SIM_SERVER_LIFETIME"] = "120";
}

void DaemonFixture::TearDown() {
    if (daemon)
        stop();
}

void DaemonFixture::start() {
    daemon = std::make_unique<BackgroundProgram>(install.program(), std::vector<std::string>{},
                                                 install.environment());
    // Status requests are tried for up to 15 seconds; on failure the daemon's output goes into the
    // message.
    ASSERT_TRUE(waitFor([] { return !linkExchange(statusRequest).empty(); }, 15000))
        << daemon->out();
}

int DaemonFixture::stop(int sig) {
    daemon->signal(sig);
    const int code = daemon->wait(20000);
    // Dropping the program here keeps TearDown from signalling it a second time.
    daemon.reset();
    return code;
}

LinkReply DaemonFixture::send(const std::string& request) {
    const std::string text = linkExchange(request);
    if (daemon)
        daemon->out();
    EXPECT_FALSE(text.empty()) << request;
    // A missing reply is already a test failure; it is parsed as the empty list so that the test
    // can go on.
    return LinkReply::parse(text.empty() ? emptyListReply : text);
}

void DaemonFixture::serverEvent(const char* event, const std::vector<std::string>& device) {
    const HookAnswer answer = server.send(event, device);
    EXPECT_TRUE(answer.ran) << event << ": " << answer.text;
    EXPECT_EQ(answer.exitCode, 0) << event;
}

std::string DaemonFixture::log() const {
    return readFile(install.programDir() + "morvik-daemon.log");
}

} // namespace testsupport
