/*
 * Tests stopRunningInstances against a temporary service database. Nothing is stopped when the
 * service's program is not morvik.exe, or when a morvik.exe runs without the service. With both
 * present, the service is stopped while the other process keeps running. Without elevation the
 * stop fails and both stop paths log an error.
 */
#include "app/command/ServiceSwitches.h"

#include "app/service/MorvikServiceControl.h"
#include "platform/service/ServiceTypes.h"
#include "runtime/ZonProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace zon;
using testsupport::FakeMorvik;

namespace {

// Members are destroyed in reverse order: the log observer goes first, then the logger, then the
// database (killing service processes), and the scope goes last.
class StopRunningInstances : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing and starting services needs root, so the tests are skipped otherwise.
        if (::geteuid() != 0)
            GTEST_SKIP() << "service control runs elevated (as root)";
    }
    testsupport::ProcessScope scope;
    testsupport::TempServiceDatabase db;
    testsupport::LoggerAt logger{"debug"};
    testsupport::LogCapture log;
};

} // namespace

TEST_F(StopRunningInstances, NothingToStopWithoutAnotherMorvikOrWithoutTheService) {
    // /bin/sleep gives the service a long-lived process that is not named morvik.exe.
    ASSERT_TRUE(db.install("morvik", "Morvik service", "/bin/sleep 60"));
    std::string errorText;
    ASSERT_TRUE(MorvikService.start(errorText));
    // Drops the lines logged by the start, so the exact comparison sees only
    // stopRunningInstances's output.
    log.clear();
    EXPECT_TRUE(stopRunningInstances());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"DD: MorvikApp: Stopping any morvik processes"});
    // The service's program is no morvik.exe: the service is left running.
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
}

TEST_F(StopRunningInstances, AnotherMorvikWithoutTheServiceIsLeftAlone) {
    // Idle makes a process named morvik.exe run without listening.
    FakeMorvik fake(FakeMorvik::Idle);
    ASSERT_TRUE(fake.ready());
    EXPECT_TRUE(stopRunningInstances());
    EXPECT_TRUE(fake.running());
}

TEST_F(StopRunningInstances, TheServiceIsStopped) {
    ASSERT_TRUE(db.install("morvik", "Morvik service", "/bin/sleep 60"));
    std::string errorText;
    ASSERT_TRUE(MorvikService.start(errorText));
    FakeMorvik fake(FakeMorvik::Idle);
    ASSERT_TRUE(fake.ready());
    EXPECT_TRUE(stopRunningInstances());
    EXPECT_TRUE(log.has("DD: MorvikApp: Stopped morvik service"));
    // Polled, because the service's state may change only after the call returns.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return db.state("morvik") == platform::SERVICE_STOPPED_STATE; }));
    EXPECT_TRUE(fake.running());
}

TEST_F(StopRunningInstances, AFailedStopIsReported) {
    ASSERT_TRUE(db.install("morvik", "Morvik service", "/bin/sleep 60"));
    std::string errorText;
    ASSERT_TRUE(MorvikService.start(errorText));
    FakeMorvik fake(FakeMorvik::Idle);
    ASSERT_TRUE(fake.ready());
    // Without elevation the stop of a running service runs "net", which is not to be found here.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("MORVIK_HOST_ELEVATION", "0", 1);
    ::setenv("PATH", "/nonexistent", 1);
    // Drops the remembered elevation answer, so that isElevated() answers from the changed
    // environment.
    forgetElevation();
    ASSERT_FALSE(isElevated());
    const bool stopped = stopRunningInstances();
    // The instance control's own stop of the service fails alike, with its own line.
    const bool stoppedByInstanceControl = stopMorvikService();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("MORVIK_HOST_ELEVATION");
    // Forgotten again so that later tests do not see the non-elevated answer.
    forgetElevation();
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(
        log.has("EE: MorvikApp: Can't stop morvik service, err Can't run 'net stop morvik'"));
    EXPECT_FALSE(stoppedByInstanceControl);
    EXPECT_TRUE(
        log.has("EE: morvikSupport: Can't stop morvik service, error Can't run 'net stop morvik'"));
    // Both stop attempts failed, so the service is still running.
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
}
