#include "runtime/ZonWinService.h"

#include "platform/WinError.h"
#include "platform/service/ServiceManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zon;
using platform::ServiceStatusProcess;

namespace {

const char* const logName = "svcLog";
const char* const display = "Test service";

// A scripted service for the waits of serviceStart: the status queries answer the script in
// turn (the last entry repeats), the sleeps advance a clock of their own.
struct Script {
    std::vector<ServiceStatusProcess> statuses;
    std::size_t queries = 0;
    std::size_t failingQuery = 0; // 1-based; 0 for none
    bool startFails = false;
    int starts = 0;
    bool refuseFullAccess = false;
    std::vector<std::uint32_t> sleeps;
    std::uint64_t clock = 1000000;
    bool realQueries = false;
} script;

ServiceStatusProcess status(std::uint32_t state, std::uint32_t checkPoint = 0,
                            std::uint32_t waitHint = 0) {
    ServiceStatusProcess s;
    s.currentState = state;
    s.checkPoint = checkPoint;
    s.waitHint = waitHint;
    return s;
}

void fakeSleep(std::uint32_t ms) {
    script.sleeps.push_back(ms);
    script.clock += ms;
}
std::uint64_t fakeNow() {
    return script.clock;
}
platform::ServiceHandle fakeOpen(platform::ServiceHandle manager, const std::string& name,
                                 std::uint32_t access) {
    if (script.refuseFullAccess && access != platform::GENERIC_READ_ACCESS) {
        platform::setLastWinError(platform::ERROR_ACCESS_DENIED_CODE);
        return nullptr;
    }
    return platform::openService(manager, name, access);
}
bool fakeQuery(platform::ServiceHandle service, ServiceStatusProcess& s) {
    if (script.realQueries)
        return platform::queryServiceStatus(service, s);
    if (++script.queries == script.failingQuery) {
        platform::setLastWinError(platform::ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    s = script.statuses[std::min(script.queries, script.statuses.size()) - 1];
    return true;
}
bool fakeStart(platform::ServiceHandle service) {
    ++script.starts;
    if (script.realQueries)
        return platform::startService(service);
    if (script.startFails) {
        platform::setLastWinError(platform::ERROR_SERVICE_ALREADY_RUNNING_CODE);
        return false;
    }
    return true;
}
const ServiceControlHost fakeHost = {&fakeSleep, &fakeNow, &fakeOpen, &fakeQuery, &fakeStart};

class WinService : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "service control runs elevated (as root)";
        script = Script();
    }
    void TearDown() override {
        setServiceControlHost(nullptr);
        ::unsetenv("MORVIK_HOST_ELEVATION");
    }
    void scripted(std::vector<ServiceStatusProcess> statuses) {
        if (!db.installed("test")) {
            ASSERT_TRUE(db.install("test", display, "/bin/sleep 30"));
        }
        script.statuses = std::move(statuses);
        setServiceControlHost(&fakeHost);
    }
    int start(std::string& errorText) { return serviceStart(logName, display, "test", errorText); }

    testsupport::TempServiceDatabase db;
    ZonWinService service{logName, "test", display};
};

} // namespace

TEST_F(WinService, AServiceThatIsNotInstalled) {
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText = "kept";
    EXPECT_FALSE(service.isInstalled(errorText));
    EXPECT_EQ(errorText, "kept");
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service is not installed"));

    using Operation = bool (ZonWinService::*)(std::string&);
    const struct {
        Operation operation;
        const char* line;
    } cases[] = {
        {&ZonWinService::start, "EE: svcLog: 'Test service' not installed"},
        {&ZonWinService::stop, "EE: svcLog: 'Test service' not installed"},
        {&ZonWinService::setOnDemand, "EE: svcLog: 'Test service' not installed"},
        {&ZonWinService::queryState, "DD: svcLog: 'Test service' not installed"},
        {&ZonWinService::openToEveryone, "DD: svcLog: 'Test service' not installed"},
    };
    for (const auto& c : cases) {
        log.clear();
        errorText.clear();
        EXPECT_FALSE((service.*c.operation)(errorText)) << c.line;
        EXPECT_EQ(errorText, "'Test service' not installed");
        EXPECT_TRUE(log.has(c.line)) << c.line;
    }
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceNotInstalled);
    EXPECT_EQ(start(errorText), serviceNotInstalled);
}

TEST_F(WinService, StartsAndStopsAnInstalledService) {
    ASSERT_TRUE(db.install("test", display, "/bin/sleep 30"));
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText;
    EXPECT_TRUE(service.isInstalled(errorText));
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceInactive);

    ASSERT_TRUE(service.start(errorText)) << errorText;
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service start pending"));
    const std::uint32_t pid = db.processId("test");
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(service.queryState(errorText));
    // Running: started again, nothing happens.
    EXPECT_TRUE(service.start(errorText));
    EXPECT_EQ(db.processId("test"), pid);

    EXPECT_TRUE(service.stop(errorText));
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service stopped"));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return db.state("test") == platform::SERVICE_STOPPED_STATE; }));
    log.clear();
    EXPECT_TRUE(service.stop(errorText));
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service is stopped"));
    EXPECT_FALSE(service.queryState(errorText));
    EXPECT_TRUE(errorText.empty()) << errorText;
}

TEST_F(WinService, OnDemandStartAndStartAndStopForEveryone) {
    ASSERT_TRUE(db.install("test", display, "/bin/sleep 30", false));
    platform::ServiceHandle manager =
        platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS);
    platform::ServiceHandle handle =
        platform::openService(manager, "test", platform::SERVICE_ALL_ACCESS_RIGHTS);
    ASSERT_TRUE(platform::setServiceAccess(handle, {{"S-1-5-32-544", 0xF01FF}, {"S-1-1-0", 1}}));

    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText;
    EXPECT_TRUE(service.setOnDemand(errorText));
    EXPECT_TRUE(service.openToEveryone(errorText));
    EXPECT_TRUE(log.has("DD: svcLog: Service DACL updated successfully"));

    platform::ServiceConfig config;
    ASSERT_TRUE(platform::queryServiceConfig(handle, config));
    EXPECT_EQ(config.startType, platform::SERVICE_DEMAND_START_TYPE);
    std::vector<platform::ServiceAccessEntry> access;
    ASSERT_TRUE(platform::queryServiceAccess(handle, access));
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0].sid, "S-1-5-32-544");
    EXPECT_EQ(access[1].sid, "S-1-1-0");
    EXPECT_EQ(access[1].rights, 0x20030u);
    platform::closeServiceHandle(handle);
    platform::closeServiceHandle(manager);

    // A caller without elevation may now start and stop it.
    ::setenv("MORVIK_HOST_ELEVATION", "0", 1);
    manager = platform::openServiceManager(platform::GENERIC_READ_ACCESS);
    handle = platform::openService(manager, "test",
                                   platform::SERVICE_START_ACCESS | platform::SERVICE_STOP_ACCESS);
    EXPECT_NE(handle, nullptr);
    if (handle != nullptr)
        platform::closeServiceHandle(handle);
    platform::closeServiceHandle(manager);
}

TEST_F(WinService, QueryStateTellsActiveFromStoppedOrStopping) {
    const struct {
        std::uint32_t state;
        int result;
    } cases[] = {
        {platform::SERVICE_STOPPED_STATE, serviceInactive},
        {platform::SERVICE_STOP_PENDING_STATE, serviceInactive},
        {platform::SERVICE_START_PENDING_STATE, serviceDone},
        {platform::SERVICE_RUNNING_STATE, serviceDone},
        {platform::SERVICE_CONTINUE_PENDING_STATE, serviceDone},
        {platform::SERVICE_PAUSE_PENDING_STATE, serviceDone},
        {platform::SERVICE_PAUSED_STATE, serviceDone},
    };
    scripted({});
    for (const auto& c : cases) {
        script.statuses = {status(c.state)};
        script.queries = 0;
        std::string errorText;
        EXPECT_EQ(serviceState(logName, display, "test", errorText), c.result) << c.state;
    }
}

TEST_F(WinService, AnInstalledServiceThatCannotBeOpenedIsNotReportedActive) {
    scripted({status(platform::SERVICE_RUNNING_STATE)});
    script.refuseFullAccess = true;
    std::string errorText;
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceFailed);
    EXPECT_EQ(errorText, "Service not found 'Test service' (?)");
    EXPECT_FALSE(service.queryState(errorText));
    EXPECT_FALSE(service.openToEveryone(errorText));

    testsupport::LogCapture log;
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "Can't open 'Test service' service");
    EXPECT_TRUE(log.has("EE: svcLog: Can't open 'Test service' service"));
    EXPECT_FALSE(service.stop(errorText));
    EXPECT_EQ(errorText, "Can't open 'Test service' service, 5, \"Access is denied.\"");
}

TEST_F(WinService, QueryPauseIsATenthOfTheWaitHintBetweenOneAndTenSeconds) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1000},     {5000, 1000},  {9999, 1000},    {10000, 1000},   {15000, 1500},
        {50000, 5000}, {99999, 9999}, {100000, 10000}, {200000, 10000}, {0xFFFFFFFF, 10000},
    };
    for (const auto& [hint, pause] : cases)
        EXPECT_EQ(serviceQueryPause(hint), pause) << hint;
}

// The stop ends while the start waits: the start goes on (a stopped service reports no wait hint).
TEST_F(WinService, StartWaitsOutAPendingStopWithPausesFromTheWaitHint) {
    for (const auto& [hint, pause] :
         {std::pair<std::uint32_t, std::uint32_t>{5000, 1000}, {50000, 5000}, {200000, 10000}}) {
        script = Script();
        scripted({status(platform::SERVICE_STOP_PENDING_STATE, 0, hint),
                  status(platform::SERVICE_STOP_PENDING_STATE, 1, hint),
                  status(platform::SERVICE_STOPPED_STATE),
                  status(platform::SERVICE_RUNNING_STATE)});
        std::string errorText;
        EXPECT_EQ(start(errorText), serviceDone) << errorText;
        EXPECT_EQ(script.starts, 1);
        EXPECT_EQ(script.sleeps, (std::vector<std::uint32_t>{pause, pause})) << hint;
    }
}

TEST_F(WinService, AGrowingCheckPointKeepsTheWaitGoingPastTheWaitHint) {
    std::vector<ServiceStatusProcess> statuses;
    for (std::uint32_t checkPoint = 0; checkPoint < 10; ++checkPoint)
        statuses.push_back(status(platform::SERVICE_STOP_PENDING_STATE, checkPoint, 2000));
    statuses.push_back(status(platform::SERVICE_STOPPED_STATE));
    for (std::uint32_t checkPoint = 0; checkPoint < 10; ++checkPoint)
        statuses.push_back(status(platform::SERVICE_START_PENDING_STATE, checkPoint, 2000));
    statuses.push_back(status(platform::SERVICE_RUNNING_STATE));
    scripted(statuses);
    std::string errorText;
    EXPECT_EQ(start(errorText), serviceDone) << errorText;
    EXPECT_EQ(script.sleeps.size(), 20u);
}

TEST_F(WinService, AStopPendingThatNeverEndsTimesOutTheStart) {
    ASSERT_TRUE(db.install("test", display, "/bin/sh -c \"trap '' TERM; sleep 30\""));
    std::string errorText;
    ASSERT_TRUE(service.start(errorText));
    const std::uint32_t pid = db.processId("test");
    // The shell must have set SIGTERM aside before the stop is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(service.stop(errorText));

    script.realQueries = true;
    setServiceControlHost(&fakeHost);
    EXPECT_EQ(start(errorText), serviceNotRunning);
    EXPECT_EQ(errorText, "Can't start 'Test service' service, timeout");
    EXPECT_EQ(script.starts, 0);
    // A wait hint of 10 s: pauses of 1 s, until more than 10 s passed without progress.
    EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(11, 1000));
    EXPECT_EQ(db.state("test"), platform::SERVICE_STOP_PENDING_STATE);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(WinService, AStartThatStaysPendingFailsAfterTheStatusLines) {
    ServiceStatusProcess pending = status(platform::SERVICE_START_PENDING_STATE, 0, 3000);
    pending.win32ExitCode = 0;
    scripted({status(platform::SERVICE_STOPPED_STATE), pending});
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText;
    EXPECT_EQ(start(errorText), serviceNotRunning);
    EXPECT_EQ(errorText, "'Test service' did not reach the running state");
    EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(4, 1000));
    for (const char* line : {"DD: svcLog: Current State 2", "DD: svcLog: Exit Code     0",
                             "DD: svcLog: Check Point   0", "DD: svcLog: Wait Hint     3000"})
        EXPECT_TRUE(log.has(line)) << line;
}

TEST_F(WinService, AFailedQueryOrStartNamesItsStep) {
    const auto stopped = status(platform::SERVICE_STOPPED_STATE);
    const auto stopping = status(platform::SERVICE_STOP_PENDING_STATE, 0, 5000);
    const auto starting = status(platform::SERVICE_START_PENDING_STATE, 0, 5000);
    const struct {
        std::vector<ServiceStatusProcess> statuses;
        std::size_t failingQuery;
        bool startFails;
        const char* text;
    } cases[] = {
        {{stopped}, 1, false, "Can't query 'Test service' service state (1), 5, "},
        {{stopping}, 2, false, "Can't query 'Test service' service state (2), 5, "},
        {{stopped}, 2, false, "Can't query 'Test service' service state (3), 5, "},
        {{stopped, starting}, 3, false, "Can't query 'Test service' service state (4), 5, "},
        {{stopped}, 0, true, "Can't start 'Test service' state, , 1056, "},
    };
    scripted({});
    for (const auto& c : cases) {
        script.statuses = c.statuses;
        script.queries = 0;
        script.failingQuery = c.failingQuery;
        script.startFails = c.startFails;
        std::string errorText;
        EXPECT_EQ(start(errorText), serviceFailed) << c.text;
        EXPECT_EQ(errorText.rfind(c.text, 0), 0u) << errorText;
    }
}

TEST_F(WinService, WithoutElevationNetRunsAndItsExitCodeCounts) {
    // A "net" of the test's own, found first on PATH: it notes its arguments and ends with the
    // code that the test chose.
    testsupport::TempDir bin;
    const std::string script = bin.write(
        "net", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\nexit $(cat \"$0.code\")\n");
    ::chmod(script.c_str(), 0755);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
    ASSERT_TRUE(db.install("test", display, "/bin/sleep 30"));
    ::setenv("MORVIK_HOST_ELEVATION", "0", 1);

    std::string errorText;
    bin.write("net.code", "0\n");
    EXPECT_TRUE(service.start(errorText)) << errorText;
    EXPECT_TRUE(service.stop(errorText)) << errorText;
    EXPECT_EQ(testsupport::readFile(script + ".args"), "start|test|stop|test|");
    // The manager itself was not asked: its service did not start.
    EXPECT_EQ(db.state("test"), platform::SERVICE_STOPPED_STATE);

    bin.write("net.code", "2\n");
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "'net start test' failed with exit code 2");
    EXPECT_FALSE(service.stop(errorText));
    EXPECT_EQ(errorText, "'net stop test' failed with exit code 2");

    // No "net" to be found.
    ::setenv("PATH", "/nonexistent", 1);
    testsupport::LogCapture log;
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "Can't run 'net start test'");
    EXPECT_TRUE(log.contains("EE: Error during ShellExecute 2, "));
    ::setenv("PATH", path.c_str(), 1);
}
