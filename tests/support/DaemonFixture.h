// A daemon in a fresh installation, for the tests that run the whole program against it.
#pragma once

#include "support/LinkTestSupport.h"
#include "support/SimServerControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

namespace testsupport {

const std::string listDevices = R"({"type":324})";
const std::string statusRequest = R"({"type":328})";
const std::string emptyListReply =
    R"({"VHDevList":[],"VHErrCode":0,"VHErrMsg":"","VHErrType":0,"type":325})";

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

    std::string log() const;
    std::string cnf() const { return install.programDir() + "vhserver.cnf"; }

    Installation install;
    SimServerControl server{install.programDir()};
    std::unique_ptr<BackgroundProgram> daemon;
};

} // namespace testsupport
