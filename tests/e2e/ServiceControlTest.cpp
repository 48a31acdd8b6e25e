#include "app/service/MorvikServiceControl.h"
#include "platform/host/service/ServiceDatabase.h"
#include "platform/process/ProcessTable.h"
#include "platform/service/ServiceManager.h"
#include "support/IdleLinkPeers.h"
#include "support/LinkTestSupport.h"
#include "support/TestListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/DirectoryIterator.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <unistd.h>

using namespace testsupport;

namespace {

// A temporary installation and a service database of its own.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service switches run elevated (as root)";
        install.write("velmora-client.xml", "<config/>");
        install.environment()[platform::serviceDatabaseVariable] = db.dir();
    }

    // The run is ended after `timeoutMs`.
    RunResult run(const std::vector<std::string>& args, bool lowered = false,
                  int timeoutMs = 20000) {
        auto env = install.environment();
        if (lowered) {
            env["MORVIK_HOST_ELEVATION"] = "0";
            env["PATH"] = hostBinDir() + ":" + std::getenv("PATH");
        }
        return runProgram(install.program(), args, env, "", timeoutMs);
    }
    void registerService() {
        const auto registered = run({"--registerService", "--displayName=Morvik service",
                                     "--description=Shares USB devices", "--startup=manual"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
    }
    // The service as a stand-in morvik.exe that runs without the link's port: the tests that hold
    // the port themselves would see a real daemon end at once, as it cannot have it.
    void registerPortlessService() {
        ASSERT_TRUE(db.install("morvik", "Morvik service", "\"" MORVIK_FAKE_DAEMON "\" idle"));
    }
    // The service as a stand-in morvik.exe that serves the link with this version, when it can
    // have the port.
    void registerAnsweringService() {
        daemon.serveAs(FakeMorvik::Answer, statusReply("16.0.0"));
        ASSERT_TRUE(db.install("morvik", "Morvik service", daemon.commandLine()));
    }
    // The processes that run the installed program.
    int programProcesses() {
        int count = 0;
        for (Poco::DirectoryIterator it(std::string("/proc")), end; it != end; ++it) {
            char target[4096] = {};
            if (::readlink((it->path() + "/exe").c_str(), target, sizeof target - 1) > 0 &&
                std::string(target) == install.program())
                ++count;
        }
        return count;
    }
    platform::ServiceConfig config() {
        platform::ScopedServiceHandle manager(
            platform::openServiceManager(platform::GENERIC_READ_ACCESS));
        platform::ScopedServiceHandle service(
            platform::openService(manager.get(), "morvik", platform::GENERIC_READ_ACCESS));
        platform::ServiceConfig result;
        EXPECT_TRUE(platform::queryServiceConfig(service.get(), result));
        return result;
    }
    bool stopped() {
        return waitFor([&] { return db.state("morvik") == platform::SERVICE_STOPPED_STATE; });
    }
    std::string daemonLog() { return readFile(install.programDir() + "morvik-daemon.log"); }
    // A daemon answers the status command within a few seconds.
    bool serving() {
        return waitFor([&] { return run({"status"}).exitCode == 0; }, 10000);
    }
    // The service's access list: everyone may start and stop it, or nobody but the elevated.
    void openToEveryone(bool open) {
        platform::ScopedServiceHandle manager(
            platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS));
        platform::ScopedServiceHandle service(
            platform::openService(manager.get(), "morvik", platform::WRITE_DAC_ACCESS));
        std::vector<platform::ServiceAccessEntry> access;
        if (open)
            access.push_back({platform::everyoneSid,
                              platform::SERVICE_START_ACCESS | platform::SERVICE_STOP_ACCESS});
        ASSERT_TRUE(platform::setServiceAccess(service.get(), access));
    }

    TempServiceDatabase db;
    Installation install;
    ServiceDaemonScript daemon;
};

} // namespace

TEST_F(ServiceControl, RegistersAndUnregistersTheProgramWithPocosLines) {
    auto run1 = run({"--registerService", "--displayName=Morvik service",
                     "--description=Shares USB devices", "--startup=manual"});
    EXPECT_EQ(run1.exitCode, 0);
    EXPECT_TRUE(hasLine(run1.err, "The application has been successfully registered as a service."))
        << run1.err;
    platform::ServiceConfig recorded = config();
    EXPECT_EQ(recorded.displayName, "Morvik service");
    EXPECT_EQ(recorded.description, "Shares USB devices");
    EXPECT_EQ(recorded.commandLine, "\"" + install.program() + "\"");
    EXPECT_EQ(recorded.startType, platform::SERVICE_DEMAND_START_TYPE);

    auto again = run({"--registerService"});
    EXPECT_EQ(again.exitCode, 70);
    EXPECT_TRUE(hasLine(again.err, "System exception: cannot register service: morvik"))
        << again.err;

    auto removed = run({"--unregisterService"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_TRUE(hasLine(removed.err, "The service has been successfully unregistered."));
    EXPECT_FALSE(db.installed("morvik"));
    removed = run({"--unregisterService"});
    EXPECT_EQ(removed.exitCode, 70);
    EXPECT_TRUE(hasLine(removed.err, "Not found: service does not exist: morvik")) << removed.err;

    // The default display name is the program's base name; "auto..." starts it automatically.
    EXPECT_EQ(run({"--registerService", "--startup=Automatic"}).exitCode, 0);
    recorded = config();
    EXPECT_EQ(recorded.displayName, "morvik");
    EXPECT_EQ(recorded.startType, platform::SERVICE_AUTO_START_TYPE);

    auto refused = run({"--registerService", "--startup=sometimes"});
    EXPECT_EQ(refused.exitCode, 70);
    EXPECT_TRUE(hasLine(refused.err, "Invalid argument: argument to startup option must be "
                                     "'auto[matic]' or 'manual'"))
        << refused.err;
    refused = run({"--unregisterService"}, true);
    EXPECT_EQ(refused.exitCode, 70);
    EXPECT_TRUE(hasLine(refused.err, "System exception: cannot open Service Control Manager"));
    EXPECT_TRUE(db.installed("morvik"));
}

TEST_F(ServiceControl, WithoutTheServiceTheSwitchesSaySo) {
    const auto started = run({"--startService"});
    EXPECT_EQ(started.exitCode, 1);
    EXPECT_TRUE(hasLine(started.out, "WW: morvikSupport: morvik service not installed"))
        << started.out;
    EXPECT_TRUE(hasLine(started.out, "CC: Can't start morvik daemon"));
    // Nothing runs, so there is nothing to stop.
    const auto stoppedRun = run({"--stopService"});
    EXPECT_EQ(stoppedRun.exitCode, 0) << stoppedRun.out;
    EXPECT_EQ(stoppedRun.out.find("morvik daemon"), std::string::npos) << stoppedRun.out;
}

TEST_F(ServiceControl, StartsTheDaemonAsAServiceAndStopsIt) {
    registerService();
    const auto started = run({"-s"});
    EXPECT_EQ(started.exitCode, 0) << started.out;
    ASSERT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
    const std::uint32_t pid = db.processId("morvik");
    char exe[4096] = {};
    ASSERT_GT(::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1),
              0);
    EXPECT_EQ(std::string(exe), install.program());
    // Started as a service: marked so (no console copy of its log), and it writes its log.
    EXPECT_NE(readFile("/proc/" + std::to_string(pid) + "/environ")
                  .find(std::string("MORVIK_STARTED_AS_SERVICE=1") + '\0'),
              std::string::npos);
    ASSERT_TRUE(waitFor([&] {
        return daemonLog().find("started with PID " + std::to_string(pid)) != std::string::npos;
    })) << daemonLog();

    // Once the daemon serves the link it answers with this version: started again, it is left as
    // it is (the same decision against a stand-in: ACompatibleMorvikIsLeftRunning).
    ASSERT_TRUE(serving()) << daemonLog();
    EXPECT_EQ(run({"--startService"}).exitCode, 0);
    EXPECT_EQ(db.processId("morvik"), pid);

    const auto stoppedRun = run({"-x"});
    EXPECT_EQ(stoppedRun.exitCode, 0) << stoppedRun.out;
    ASSERT_TRUE(stopped());
    EXPECT_NE(daemonLog().find("Done shutting down"), std::string::npos) << daemonLog();
}

TEST_F(ServiceControl, ADaemonThatServesIsLeftRunningWhileIdleConnectionsAreHeld) {
    registerService();
    ASSERT_EQ(run({"--startService"}).exitCode, 0);
    ASSERT_TRUE(serving()) << daemonLog();
    const std::uint32_t pid = db.processId("morvik");
    {
        IdleLinkPeers silent(5);
        IdleLinkPeers half(5, lengthPrefix(40) + R"({"type")");
        for (int i = 0; i < 3; ++i) {
            const auto started = run({"--startService"});
            EXPECT_EQ(started.exitCode, 0) << started.out;
            EXPECT_EQ(started.out.find("not responding"), std::string::npos) << started.out;
            EXPECT_EQ(db.processId("morvik"), pid);
        }
    }
    EXPECT_EQ(run({"-x"}).exitCode, 0);
    ASSERT_TRUE(stopped());
}

TEST_F(ServiceControl, ACompatibleMorvikIsLeftRunning) {
    registerService();
    FakeMorvik fake(FakeMorvik::Answer, statusReply("16.0.0"), install.environment());
    ASSERT_TRUE(fake.ready());
    const auto started = run({"--startService"});
    EXPECT_EQ(started.exitCode, 0) << started.out;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);
    EXPECT_TRUE(fake.running());
}

// The longest such a start may take by the program's own limits, for a found morvik.exe that
// leaves every status request unanswered: the request to it, the watch that it stays, and the
// wait for the started daemon to serve, whose last look (a pause, then a request) may begin just
// before its bound and goes to that same holder of the port while the started daemon, which
// cannot have the port, has not yet ended. The margin is for starting the processes and the
// service on a loaded machine (their part of a start is about 0.3 s under load).
constexpr int statusRequestLimitMs = zon::connectLimitUs / 1000 + zon::replyWaitLimitMs;
constexpr int startLoadMarginMs = 5000;
constexpr int replacingStartLimitMs =
    statusRequestLimitMs                                                               // asked
    + zon::switchRunMarkLimitMs + zon::morvikServePollPauseMs                          // watched
    + zon::morvikServeWaitLimitMs + zon::morvikServePollPauseMs + statusRequestLimitMs // served
    + startLoadMarginMs;

// The found morvik.exe is no service: stopping the service leaves it running, and where it holds
// the port the started daemon cannot serve, so the start fails.
TEST_F(ServiceControl, AMorvikOfAnotherVersionOrThatDoesNotAnswerIsReplaced) {
    registerAnsweringService();
    const struct {
        FakeMorvik::Mode mode;
        const char* version;
        std::vector<const char*> lines;
    } cases[] = {
        {FakeMorvik::Answer,
         "15.9.9",
         {"WW: Incompatible morvik daemon found.  Running version: '15.9.9'.  Required version: "
          "'16.0.0'",
          "WW: morvikSupport: morvik shutting down incompatible running instance and starting "
          "again"}},
        {FakeMorvik::Answer,
         nullptr,
         {"WW: Incompatible morvik daemon found.  Running version: unknown.  Required version: "
          "'16.0.0'"}},
        {FakeMorvik::Answer,
         "16.0.0 ",
         {"WW: Incompatible morvik daemon found.  Running version: '16.0.0 '.  Required version: "
          "'16.0.0'"}},
        {FakeMorvik::Idle,
         nullptr,
         {"EE: morvikSupport: Can't reach morvik.exe",
          "WW: morvikSupport: morvik is not responding, trying to shut it down"}},
        {FakeMorvik::Silent,
         nullptr,
         {"WW: morvikSupport: morvik is not responding, trying to shut it down"}},
        // A connection reset during the exchange is no answer either.
        {FakeMorvik::Reset,
         nullptr,
         {"EE: morvikSupport: Can't reach morvik.exe",
          "WW: morvikSupport: morvik is not responding, trying to shut it down"}},
    };
    for (const auto& c : cases) {
        FakeMorvik fake(c.mode, statusReply(c.version), install.environment());
        ASSERT_TRUE(fake.ready());
        const auto began = std::chrono::steady_clock::now();
        // Not ended before the bound is passed, so that an overlong start is measured.
        const auto started = run({"--startService"}, false, 2 * replacingStartLimitMs);
        EXPECT_LT(std::chrono::steady_clock::now() - began,
                  std::chrono::milliseconds(replacingStartLimitMs));
        std::vector<const char*> lines = c.lines;
        const bool portHeld = c.mode != FakeMorvik::Idle;
        if (portHeld) {
            lines.push_back("EE: morvikSupport: Can't start morvik service, error 'Morvik "
                            "service' did not reach the running state");
            lines.push_back("CC: Can't start morvik daemon");
        }
        EXPECT_EQ(started.exitCode, portHeld ? 1 : 0) << started.out;
        for (const char* line : lines)
            EXPECT_TRUE(hasLine(started.out, line)) << line << "\n" << started.out;
        // In the order of the table.
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_LT(started.out.find(lines[i - 1]), started.out.find(lines[i])) << started.out;
        EXPECT_EQ(db.state("morvik"),
                  portHeld ? platform::SERVICE_STOPPED_STATE : platform::SERVICE_RUNNING_STATE);
        EXPECT_TRUE(fake.running());
        // Stopped again for the next case; the stand-in is no service and runs on.
        EXPECT_EQ(run({"--stopService"}).exitCode, 0);
        ASSERT_TRUE(stopped());
        EXPECT_TRUE(fake.running());
    }
}

TEST_F(ServiceControl, WithoutElevationNetStartsAndStopsAndItsFailureIsReported) {
    registerService();
    // The service does not let everyone start it: net refuses.
    const auto refused = run({"--startService"}, true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(hasLine(refused.out, "EE: morvikSupport: Can't start morvik service, error 'net "
                                     "start morvik' failed with exit code 2"))
        << refused.out;
    EXPECT_TRUE(hasLine(refused.out, "CC: Can't start morvik daemon"));
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);

    openToEveryone(true);
    const auto started = run({"--startService"}, true);
    EXPECT_EQ(started.exitCode, 0) << started.out;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
    const auto stoppedRun = run({"--stopService"}, true);
    EXPECT_EQ(stoppedRun.exitCode, 0) << stoppedRun.out;
    EXPECT_TRUE(stopped());
}

// Without elevation the service's state is read first: a service already stopped is no failure
// of "net", which ends with 2 for that as for a refusal.
TEST_F(ServiceControl, WithoutElevationAStoppedServiceIsNoFailureAndARefusalIs) {
    registerService();
    openToEveryone(true);
    FakeMorvik console(FakeMorvik::Idle, "", install.environment());
    ASSERT_TRUE(console.ready());
    ASSERT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);
    const auto lowered = run({"--stopService"}, true);
    EXPECT_EQ(lowered.exitCode, 0) << lowered.out;
    EXPECT_EQ(lowered.out, "") << lowered.out;
    // As the elevated run answers.
    EXPECT_EQ(run({"--stopService"}).exitCode, 0);
    EXPECT_TRUE(console.running());

    // A running service whose access list refuses the user: net's failure counts.
    openToEveryone(false);
    ASSERT_EQ(run({"--startService"}).exitCode, 0);
    ASSERT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
    const auto refused = run({"--stopService"}, true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(hasLine(refused.out, "EE: MorvikApp: Can't stop morvik service, err 'net stop "
                                     "morvik' failed with exit code 2"))
        << refused.out;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
    EXPECT_EQ(run({"--stopService"}).exitCode, 0);
    EXPECT_TRUE(console.running());
}

// The stop returns once the service has stopped, so that the start right after it does not take
// the daemon on its way out for one to keep.
TEST_F(ServiceControl, AStopAndAStartBackToBackLeaveADaemonServing) {
    registerService();
    ASSERT_EQ(run({"--startService"}).exitCode, 0);
    ASSERT_TRUE(serving()) << daemonLog();
    for (int pair = 1; pair <= 10; ++pair) {
        const auto stoppedRun = run({"--stopService"});
        ASSERT_EQ(stoppedRun.exitCode, 0) << stoppedRun.out;
        EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE) << "pair " << pair;
        const auto started = run({"--startService"});
        ASSERT_EQ(started.exitCode, 0) << started.out;
        ASSERT_TRUE(serving()) << "pair " << pair << "\n" << daemonLog();
    }
    EXPECT_EQ(run({"--stopService"}).exitCode, 0);
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);
}

TEST_F(ServiceControl, StopWinsAndTheSwitchesComeBeforeAnyEvent) {
    registerPortlessService();
    // Answers for the service's daemon, which does not listen itself.
    TestListener listener(statusReply("16.0.0"));
    const auto both = run({"--stopService", "--startService"});
    EXPECT_EQ(both.exitCode, 0) << both.out;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE);

    const auto withEvent = run({"--startService", "onBind", "1", "2", "3", "4"});
    EXPECT_EQ(withEvent.exitCode, 0) << withEvent.out;
    EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
    // The start's status requests only, no event.
    for (const auto& request : listener.requests())
        EXPECT_EQ(request, R"({"type":328})");
}

// A daemon that ends at once (the port held by a process that is no daemon) fails the start,
// also when its service read running first (as it does mostly, but not always: ten starts).
TEST_F(ServiceControl, AStartWhoseDaemonCannotServeFails) {
    registerService();
    TestListener holder;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const auto started = run({"--startService"});
        EXPECT_EQ(started.exitCode, 1) << "attempt " << attempt << "\n" << started.out;
        EXPECT_TRUE(hasLine(started.out, "EE: morvikSupport: Can't start morvik service, error "
                                         "'Morvik service' did not reach the running state"))
            << started.out;
        EXPECT_TRUE(hasLine(started.out, "CC: Can't start morvik daemon")) << started.out;
        EXPECT_TRUE(stopped());
    }
    EXPECT_NE(daemonLog().find("Can't open listen port, exiting ..."), std::string::npos)
        << daemonLog();
}

// Starts at the same time: none takes another, nor the daemon of another's start, for a daemon
// that does not answer; one daemon serves.
TEST_F(ServiceControl, StartsAtTheSameTimeLeaveOneDaemonServing) {
    registerService();
    for (int round = 1; round <= 3; ++round) {
        std::vector<std::future<RunResult>> starts;
        for (int i = 0; i < 3; ++i)
            starts.push_back(std::async(std::launch::async, [this] { return run({"-s"}); }));
        for (auto& start : starts) {
            const RunResult started = start.get();
            EXPECT_EQ(started.exitCode, 0) << "round " << round << "\n" << started.out;
            for (const char* text : {"Can't stop", "not responding", "Can't reach"})
                EXPECT_EQ(started.out.find(text), std::string::npos) << "round " << round << "\n"
                                                                     << started.out;
        }
        EXPECT_EQ(db.state("morvik"), platform::SERVICE_RUNNING_STATE);
        EXPECT_EQ(run({"status"}).exitCode, 0);
        EXPECT_EQ(programProcesses(), 1) << "round " << round;
        ASSERT_EQ(run({"--stopService"}).exitCode, 0);
        ASSERT_TRUE(stopped());
    }
}

// Stops at the same time: each reads the service running, and all but the first send their
// control to a service that is stopping by then. Each waits for the stop and ends with 0.
TEST_F(ServiceControl, StopsAtTheSameTimeAllEndOnceTheServiceHasStopped) {
    registerService();
    for (int round = 1; round <= 10; ++round) {
        ASSERT_EQ(run({"-s"}).exitCode, 0) << "round " << round;
        std::vector<std::future<RunResult>> stops;
        for (int i = 0; i < 3; ++i)
            stops.push_back(std::async(std::launch::async, [this] { return run({"-x"}); }));
        for (auto& stop : stops) {
            const RunResult stoppedRun = stop.get();
            EXPECT_EQ(stoppedRun.exitCode, 0) << "round " << round << "\n" << stoppedRun.out;
            EXPECT_EQ(stoppedRun.out, "") << "round " << round;
        }
        EXPECT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE) << "round " << round;
    }
}

// A stop while the service's start is still pending (its program tells so for 1.5 s) waits for
// the start to end and then stops the service.
TEST_F(ServiceControl, AStopWhileTheStartIsPendingStopsTheServiceOnceStarted) {
    ASSERT_TRUE(
        db.install("morvik", "Morvik service", "\"" MORVIK_FAKE_DAEMON "\" starting morvik 1500"));
    platform::ScopedServiceHandle manager(
        platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS));
    platform::ScopedServiceHandle service(
        platform::openService(manager.get(), "morvik", platform::SERVICE_ALL_ACCESS_RIGHTS));
    // Started from here, the service's process is in the installation's process scope, as when
    // the program starts it.
    ::setenv(platform::processScopeVariable,
             install.environment()[platform::processScopeVariable].c_str(), 1);
    for (int round = 1; round <= 10; ++round) {
        ASSERT_TRUE(platform::startService(service.get())) << "round " << round;
        ASSERT_TRUE(waitFor([&] {
            return db.state("morvik") == platform::SERVICE_START_PENDING_STATE;
        })) << "round "
            << round;
        const auto stoppedRun = run({"--stopService"});
        EXPECT_EQ(stoppedRun.exitCode, 0) << "round " << round << "\n" << stoppedRun.out;
        EXPECT_EQ(stoppedRun.out, "") << "round " << round;
        ASSERT_EQ(db.state("morvik"), platform::SERVICE_STOPPED_STATE) << "round " << round;
    }
}
