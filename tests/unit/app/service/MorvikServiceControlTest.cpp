#include "app/service/MorvikServiceControl.h"

#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceTypes.h"
#include "runtime/FileUtils.h"
#include "runtime/ZonWinService.h"
#include "support/SignalDisposition.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace zon;
using testsupport::FakeMorvik;
using testsupport::statusReply;

namespace {

// The daemon's service in a database of its own; the stand-in daemon is the service's program,
// by default one that answers with this version.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "service control runs elevated (as root)";
        daemon.serveAs(FakeMorvik::Answer, statusReply("16.0.0"));
    }
    void install() { ASSERT_TRUE(db.install("morvik", "Morvik service", daemon.commandLine())); }
    std::uint32_t runningService() {
        std::string errorText;
        EXPECT_TRUE(MorvikService.start(errorText)) << errorText;
        return db.processId("morvik");
    }
    // The service started, once its stand-in daemon runs (and listens, unless idle).
    std::uint32_t runningDaemon() {
        const std::uint32_t pid = runningService();
        EXPECT_TRUE(daemon.ready(pid));
        return pid;
    }
    bool running() { return db.state("morvik") == platform::SERVICE_RUNNING_STATE; }
    void stopService() {
        std::string errorText;
        EXPECT_TRUE(MorvikService.stop(errorText)) << errorText;
    }

    testsupport::ProcessScope scope;
    testsupport::TempServiceDatabase db;
    testsupport::ServiceDaemonScript daemon;
    testsupport::LoggerAt logger{"debug"};
    testsupport::LogCapture log;
};

} // namespace

TEST_F(ServiceControl, WithoutAnotherMorvikTheServiceIsStartedWithoutAsking) {
    install();
    EXPECT_TRUE(startMorvikService());
    EXPECT_TRUE(running());
    // Only the started daemon is asked, by the start, which writes no line of the exchange.
    EXPECT_FALSE(log.has("DD: morvikSupport: Found running morvik"));
    for (const auto& line : log.lines())
        EXPECT_NE(line.rfind("DD: Received ", 0), 0u) << line;
    EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
}

// The service reads running as soon as its program runs: the start is done once the daemon
// answers the status request with this version, and fails when the program ends first, or does
// not answer so within the bound.
TEST_F(ServiceControl, AStartIsDoneOnceTheDaemonAnswersWithThisVersion) {
    const struct {
        FakeMorvik::Mode mode;
        const char* version;
        bool endsAtOnce;
        const char* failure;
    } cases[] = {
        {FakeMorvik::Idle, nullptr, true, "'Morvik service' did not reach the running state"},
        {FakeMorvik::Idle, nullptr, false, "'Morvik service' did not answer within 10 seconds"},
        {FakeMorvik::Answer, "15.9.9", false, "'Morvik service' did not answer within 10 seconds"},
        {FakeMorvik::Answer, "16.0.0", false, nullptr},
    };
    install();
    for (const auto& c : cases) {
        if (c.endsAtOnce)
            daemon.endsAtOnce();
        else
            daemon.serveAs(c.mode, statusReply(c.version));
        log.clear();
        const auto began = std::chrono::steady_clock::now();
        const bool started = startMorvikService();
        const auto took = std::chrono::steady_clock::now() - began;
        if (c.failure == nullptr) {
            EXPECT_TRUE(started);
            EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
            EXPECT_LT(took, std::chrono::seconds(2));
        } else {
            EXPECT_FALSE(started) << c.failure;
            EXPECT_TRUE(log.has(
                std::string("EE: morvikSupport: Can't start morvik service, error ") + c.failure))
                << c.failure;
            EXPECT_FALSE(log.has("DD: morvikSupport: Started morvik service"));
            EXPECT_LT(took, std::chrono::seconds(c.endsAtOnce ? 2 : 12)) << c.failure;
            if (!c.endsAtOnce) {
                EXPECT_GE(took, std::chrono::seconds(10)) << c.failure;
            }
        }
        stopService();
    }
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
        // The service runs a daemon of that version; the next start brings up this one.
        daemon.serveAs(FakeMorvik::Answer, statusReply(c.version));
        const std::uint32_t before = runningDaemon();
        daemon.serveAs(FakeMorvik::Answer, statusReply("16.0.0"));
        log.clear();
        EXPECT_TRUE(startMorvikService()) << c.warning;
        EXPECT_TRUE(log.has(c.warning)) << c.warning;
        EXPECT_TRUE(log.has("WW: morvikSupport: morvik shutting down incompatible running "
                            "instance and starting again"));
        EXPECT_TRUE(log.has("DD: morvikSupport: Stopped morvik service"));
        EXPECT_TRUE(log.has("DD: morvikSupport: Started morvik service"));
        EXPECT_TRUE(running());
        EXPECT_NE(db.processId("morvik"), before);
        stopService();
    }
}

TEST_F(ServiceControl, ADaemonThatDoesNotAnswerIsReplacedWithinTheBound) {
    install();
    for (FakeMorvik::Mode mode : {FakeMorvik::Idle, FakeMorvik::Silent, FakeMorvik::Reset}) {
        daemon.serveAs(mode);
        const std::uint32_t before = runningDaemon();
        daemon.serveAs(FakeMorvik::Answer, statusReply("16.0.0"));
        log.clear();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(startMorvikService());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
        EXPECT_TRUE(log.has("EE: morvikSupport: Can't reach morvik.exe"));
        EXPECT_TRUE(log.has("WW: morvikSupport: morvik is not responding, trying to shut it down"));
        EXPECT_TRUE(running());
        EXPECT_NE(db.processId("morvik"), before);
        stopService();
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

namespace {

// A service that reads start-pending for its first status queries, and whose daemon answers once
// the start has completed.
int statusQueries = 0;
std::unique_ptr<testsupport::TestListener> lateDaemon;

bool startingThenServing(platform::ServiceHandle service, platform::ServiceStatusProcess& status) {
    if (!platform::queryServiceStatus(service, status))
        return false;
    if (++statusQueries <= 3)
        status.currentState = platform::SERVICE_START_PENDING_STATE;
    else if (lateDaemon == nullptr)
        lateDaemon = std::make_unique<testsupport::TestListener>(statusReply("16.0.0"));
    return true;
}

void hostSleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// Another start of the service is under way: its daemon does not answer yet. It is waited for,
// not taken for a daemon that has died.
TEST_F(ServiceControl, AServiceThatIsStartingIsWaitedOutNotStopped) {
    install();
    daemon.serveAs(FakeMorvik::Idle);
    const std::uint32_t pid = runningDaemon();
    const ServiceControlHost starting = {
        &hostSleep,           &tickMilliseconds,       &platform::openService,
        &startingThenServing, &platform::startService, &platform::controlService};
    setServiceControlHost(&starting);
    EXPECT_TRUE(startMorvikService());
    setServiceControlHost(nullptr);
    EXPECT_GT(statusQueries, 3);
    EXPECT_TRUE(log.has("DD: morvikSupport: morvik service is starting, waiting for it"));
    EXPECT_TRUE(log.has("DD: morvikSupport: morvik currently running, not starting again"));
    for (const char* line : {"EE: morvikSupport: Can't reach morvik.exe",
                             "WW: morvikSupport: morvik is not responding, trying to shut it down"})
        EXPECT_FALSE(log.has(line)) << line;
    EXPECT_TRUE(running());
    EXPECT_EQ(db.processId("morvik"), pid);
    lateDaemon.reset();
}
