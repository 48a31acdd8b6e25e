#include "app/service/MorvikServiceControl.h"

#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceTypes.h"
#include "support/SignalDisposition.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace zon;
using testsupport::FakeMorvik;
using testsupport::statusReply;

namespace {

// The daemon's service in a database of its own; a plain long-running program stands in for the
// daemon that the service runs.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "service control runs elevated (as root)";
    }
    void install() { ASSERT_TRUE(db.install("morvik", "Morvik service", "/bin/sleep 60")); }
    std::uint32_t runningService() {
        std::string errorText;
        EXPECT_TRUE(MorvikService.start(errorText)) << errorText;
        return db.processId("morvik");
    }
    bool running() { return db.state("morvik") == platform::SERVICE_RUNNING_STATE; }

    testsupport::ProcessScope scope;
    testsupport::TempServiceDatabase db;
    testsupport::LoggerAt logger{"debug"};
    testsupport::LogCapture log;
};

} // namespace

TEST_F(ServiceControl, WithoutAnotherMorvikTheServiceIsStartedWithoutAsking) {
    install();
    testsupport::TestListener listener;
    EXPECT_TRUE(startMorvikService());
    EXPECT_TRUE(running());
    EXPECT_TRUE(listener.requests().empty());
    EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
}

TEST_F(ServiceControl, ACompatibleDaemonIsLeftRunning) {
    install();
    FakeMorvik fake(FakeMorvik::Answer, statusReply("16.0.0"));
    ASSERT_TRUE(fake.ready());
    EXPECT_TRUE(startMorvikService());
    for (const char* line : {"DD: morvikSupport: Found running morvik",
                             "DD: morvikSupport: morvik currently running, not starting again",
                             "DD: morvik is active, not restarting"})
        EXPECT_TRUE(log.has(line)) << line;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);
}

TEST_F(ServiceControl, AnIncompatibleDaemonHasItsServiceStoppedAndStarted) {
    const struct {
        const char* version;
        const char* warning;
    } cases[] = {
        {"15.9.9", "WW: Incompatible morvik daemon found.  Running version: '15.9.9'.  Required "
                   "version: '16.0.0'"},
        {nullptr, "WW: Incompatible morvik daemon found.  Running version: unknown.  Required "
                  "version: '16.0.0'"},
        {"16.0.0 ", "WW: Incompatible morvik daemon found.  Running version: '16.0.0 '.  Required "
                    "version: '16.0.0'"},
    };
    install();
    for (const auto& c : cases) {
        const std::uint32_t before = runningService();
        FakeMorvik fake(FakeMorvik::Answer, statusReply(c.version));
        ASSERT_TRUE(fake.ready());
        log.clear();
        EXPECT_TRUE(startMorvikService()) << c.warning;
        EXPECT_TRUE(log.has(c.warning)) << c.warning;
        EXPECT_TRUE(log.has("WW: morvikSupport: morvik shutting down incompatible running "
                            "instance and starting again"));
        EXPECT_TRUE(log.has("DD: morvikSupport: Stopped morvik service"));
        EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
        EXPECT_TRUE(running());
        EXPECT_NE(db.processId("morvik"), before);
        EXPECT_TRUE(fake.running());
    }
}

TEST_F(ServiceControl, ADaemonThatDoesNotAnswerIsReplacedWithinTheBound) {
    install();
    for (FakeMorvik::Mode mode : {FakeMorvik::Idle, FakeMorvik::Silent, FakeMorvik::Reset}) {
        const std::uint32_t before = runningService();
        FakeMorvik fake(mode);
        ASSERT_TRUE(fake.ready());
        log.clear();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(startMorvikService());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
        EXPECT_TRUE(log.has("EE: morvikSupport: Can't reach morvik.exe"));
        EXPECT_TRUE(log.has("WW: morvikSupport: morvik is not responding, trying to shut it down"));
        EXPECT_TRUE(running());
        EXPECT_NE(db.processId("morvik"), before);
        EXPECT_TRUE(fake.running());
    }
}

// The daemon on its way out still answers with this version until it has gone: its service is
// stopping, so it is no instance to keep. The start waits the stop out and starts the service.
TEST_F(ServiceControl, ADaemonWhoseServiceIsStoppingIsNotKept) {
    // A service program that takes a second to end once asked to.
    ASSERT_TRUE(db.install("morvik", "Morvik service",
                           "/bin/sh -c \"trap 'sleep 1; exit 0' TERM; while :; do sleep 0.1; "
                           "done\""));
    const std::uint32_t before = runningService();
    // The shell must have set its trap before the stop is asked for.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::signalSetAside(before, SIGTERM); }));
    {
        platform::ScopedServiceHandle manager(
            platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS));
        platform::ScopedServiceHandle service(
            platform::openService(manager.get(), "morvik", platform::SERVICE_ALL_ACCESS_RIGHTS));
        platform::ServiceStatusProcess status;
        ASSERT_TRUE(
            platform::controlService(service.get(), platform::SERVICE_CONTROL_STOP_CODE, status));
    }
    FakeMorvik fake(FakeMorvik::Answer, statusReply("16.0.0"));
    ASSERT_TRUE(fake.ready());
    ASSERT_EQ(db.state("morvik"), platform::SERVICE_STOP_PENDING_STATE);
    log.clear();
    EXPECT_TRUE(startMorvikService());
    EXPECT_FALSE(log.has("DD: morvikSupport: morvik currently running, not starting again"));
    EXPECT_TRUE(log.has("DD: morvikSupport: morvik service is stopping, starting it again"));
    EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
    EXPECT_TRUE(running());
    EXPECT_NE(db.processId("morvik"), before);
}

TEST_F(ServiceControl, ANotInstalledService) {
    EXPECT_FALSE(startMorvikService());
    EXPECT_TRUE(log.has("WW: morvikSupport: morvik service not installed"));

    // Nothing to stop without another morvik.exe; with one, an uninstalled service fails quietly.
    log.clear();
    EXPECT_TRUE(stopMorvikService());
    EXPECT_TRUE(log.has("DD: morvikSupport: morvik service is not running"));
    FakeMorvik fake(FakeMorvik::Idle);
    ASSERT_TRUE(fake.ready());
    log.clear();
    EXPECT_FALSE(stopMorvikService());
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("morvikSupport"), std::string::npos) << line;
}

TEST_F(ServiceControl, TheStatusQueryFillsOnlyWhatItWasAskedAndGot) {
    bool running = true, service = true, compatible = true;
    // Nothing answers: the answers stay as they were.
    EXPECT_FALSE(queryMorvikStatus(&running, &service, &compatible));
    EXPECT_TRUE(running && service && compatible);
    EXPECT_TRUE(log.has("DD: morvik is not running"));
    EXPECT_FALSE(isMorvikReachable(&compatible));
    EXPECT_TRUE(log.has("EE: morvikSupport: Can't reach morvik.exe"));
    {
        testsupport::TestListener listener(
            R"({"MorvikVersion":"16.0.0","VHSvrRunning":true,"VHSvrService":false,"type":325})");
        EXPECT_TRUE(queryMorvikStatus(&running, &service, &compatible));
        EXPECT_TRUE(running);
        EXPECT_FALSE(service);
        EXPECT_TRUE(compatible);
        ASSERT_EQ(listener.requests().size(), 1u);
        EXPECT_EQ(listener.requests()[0], R"({"type":328})");
        EXPECT_TRUE(queryMorvikStatus(nullptr, nullptr, nullptr));
    }
    // A reply that does not parse holds no keys.
    testsupport::TestListener garbled("not json");
    EXPECT_TRUE(queryMorvikStatus(&running, &service, &compatible));
    EXPECT_FALSE(running || service || compatible);
}
