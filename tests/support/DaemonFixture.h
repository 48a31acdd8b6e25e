// A daemon in a fresh installation, for the tests that run the whole program against it.
#pragma once

#include "support/LinkRequests.h"
#include "support/LinkTestSupport.h"
#include "support/SimServerControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The stand-in library in bin/, the stand-in server in the program folder, no USB devices, and
// one PnP record that names vendor 0x46d product 0x10.
class DaemonFixture : public testing::Test {
protected:
    // The daemon starts its server only when it runs elevated (as root).
    static bool elevated();

    void SetUp() override;
    void TearDown() override;

    // Starts the daemon and waits until its link answers.
    void start();
    // Ends the daemon with `sig`; its exit code.
    int stop(int sig = SIGTERM);
    // The reply to a request that must be answered. The daemon's console copy is read on the
    // way, so that its output pipe never fills.
    LinkReply send(const std::string& request);
    // Announces a device through the server's hook lines ({address, product, vendor, path}): the
    // hook must run its event run and that run must end with 0.
    void serverEvent(const char* event, const std::vector<std::string>& device);

    std::string log() const;
    std::string cnf() const { return install.programDir() + "vhserver.cnf"; }

    Installation install;
    SimServerControl server{install.programDir()};
    std::unique_ptr<BackgroundProgram> daemon;
};

} // namespace testsupport
