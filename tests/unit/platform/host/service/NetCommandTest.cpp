/*
 * Tests the host `net` program end to end. Each test installs a service into a temporary service
 * database and runs the program as a child process, with the database directory passed through the
 * environment. It then checks the exit code, the output and the state the database holds
 * afterwards. The fixture skips every test unless the test process runs as root. A run can be
 * marked as lowered to see how the program treats a caller without elevation.
 */
#include "platform/host/service/ServiceDatabase.h"
#include "platform/service/ServiceManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::runProgram;

namespace {

class NetCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // This check comes first, so a test run without root ends here, before the database
        // directory is put into the child's environment.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service manager's tests run elevated (as root)";
        env_[platform::serviceDatabaseVariable] = db_.dir();
    }
    // The fixture's environment is copied for each run, so lowering one call leaves later calls
    // elevated.
    testsupport::RunResult net(const std::vector<std::string>& args, bool lowered = false) {
        auto env = env_;
        if (lowered)
            env["MORVIK_HOST_ELEVATION"] = "0";
        return runProgram(testsupport::hostBinDir() + "/net", args, env);
    }
    testsupport::TempServiceDatabase db_;
    std::map<std::string, std::string> env_;
};

} // namespace

TEST_F(NetCommand, StartsAndStopsAServiceAndFailsWithTheReason) {
    ASSERT_TRUE(db_.install("sleeper", "Sleeper", "/bin/sleep 30"));

    auto run = net({"start", "sleeper"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "The Sleeper service is starting.\n"
                       "The Sleeper service was started successfully.\n\n");
    EXPECT_EQ(db_.state("sleeper"), platform::SERVICE_RUNNING_STATE);

    // The upper-case verb is accepted as start. So the exit code 2 and the already-started message
    // come from the service's state, not from a parsing error.
    run = net({"START", "sleeper"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("The requested service has already been started."), std::string::npos);

    run = net({"stop", "sleeper"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "The Sleeper service is stopping.\n"
                       "The Sleeper service was stopped successfully.\n\n");
    EXPECT_EQ(db_.state("sleeper"), platform::SERVICE_STOPPED_STATE);

    run = net({"stop", "sleeper"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("The Sleeper service is not started."), std::string::npos);

    run = net({"start", "nosuch"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("The service name is invalid."), std::string::npos);

    // Usage errors exit with 1, unlike the 2 of a service failure. These are no arguments, a verb
    // without a service, an unknown verb and an extra argument.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"start"}, {"pause", "sleeper"}, {"start", "a", "b"}})
        EXPECT_EQ(net(args).exitCode, 1);
}

TEST_F(NetCommand, RefusesACallerWithoutTheRight) {
    ASSERT_TRUE(db_.install("sleeper", "Sleeper", "/bin/sleep 30"));
    auto run = net({"start", "sleeper"}, true);
    EXPECT_EQ(run.exitCode, 2);
    // The lowered caller is refused before anything starts, as the unchanged stopped state
    // confirms.
    EXPECT_EQ(run.err, "System error 5 has occurred.\n\nAccess is denied.\n\n");
    EXPECT_EQ(db_.state("sleeper"), platform::SERVICE_STOPPED_STATE);

    // Granted to everyone, the same caller may.
    platform::ServiceHandle manager =
        platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS);
    platform::ServiceHandle service =
        platform::openService(manager, "sleeper", platform::WRITE_DAC_ACCESS);
    // Adds an entry giving everyone start and stop. Opening the service for write-DAC succeeds
    // here because the test process itself is not lowered.
    ASSERT_TRUE(platform::setServiceAccess(
        service,
        {{platform::everyoneSid, platform::SERVICE_START_ACCESS | platform::SERVICE_STOP_ACCESS}}));
    platform::closeServiceHandle(service);
    platform::closeServiceHandle(manager);
    // After the grant the same lowered invocation succeeds, so the earlier refusal came from the
    // access list.
    EXPECT_EQ(net({"start", "sleeper"}, true).exitCode, 0);
    EXPECT_EQ(net({"stop", "sleeper"}, true).exitCode, 0);
}
