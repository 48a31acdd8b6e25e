/*
 * Tests ZonWinService and the free functions serviceStart, serviceStop, serviceState and
 * serviceQueryPause. They run against a temporary service database, as root. Most tests install a
 * ServiceControlHost of fake functions through setServiceControlHost. The fakes return scripted
 * statuses in turn, count starts and stop controls, set the last error for refusals, and replace
 * sleeping with a clock that only the sleeps advance. This makes waits and timeouts exact and
 * instant. Opening the service still goes to the database. One fixture runs without elevation and
 * puts a script named "net" first on PATH.
 */
#include "runtime/ZonWinService.h"

#include "platform/WinError.h"
#include "platform/service/ServiceManager.h"
#include "runtime/ZonProcess.h"
#include "support/SignalDisposition.h"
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

// The log name that prefixes each line, as in "svcLog: ...".
const char* const logName = "svcLog";
// The display name that appears in quotes in every log and error text.
const char* const display = "Test service";

// A scripted service for the waits of serviceStart: the status queries answer the script in
// turn (the last entry repeats), the sleeps advance a clock of their own.
struct Script {
    // The status answers in order. Once the list is used up, the last one repeats.
    std::vector<ServiceStatusProcess> statuses;
    // Counts status queries. It is also the index into statuses and the number compared with
    // failingQuery.
    std::size_t queries = 0;
    std::size_t failingQuery = 0; // 1-based; 0 for none
    bool startFails = false;
    int starts = 0;
    // When set, opens asking for more than read access fail as access denied.
    bool refuseFullAccess = false;
    // Each pause the code under test asks for, in order. Tests compare the list to check both the
    // count and the length of the pauses.
    std::vector<std::uint32_t> sleeps;
    // Starts well above zero and grows only by the pauses, so elapsed time is the sum of the
    // sleeps.
    std::uint64_t clock = 1000000;
    // Sends queries, starts and controls to the real service, while sleeps and the clock stay
    // fake.
    bool realQueries = false;
    // The answers to the stop controls in turn: 0 takes it, another code refuses it (and the
    // service takes any control past the list).
    std::vector<std::uint32_t> controlAnswers;
    // The index of the next stop control. After the run it holds how many controls were sent.
    std::size_t controls = 0;
} script;

// A status with only the state, check point and wait hint set. The rest is default-constructed.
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
    // No real wait: the clock moves on by exactly the pause asked for.
    script.clock += ms;
}
std::uint64_t fakeNow() {
    return script.clock;
}
platform::ServiceHandle fakeOpen(platform::ServiceHandle manager, const std::string& name,
                                 std::uint32_t access) {
    // Only an open with anything but read access is refused. A read-only open still reaches the
    // real database.
    if (script.refuseFullAccess && access != platform::GENERIC_READ_ACCESS) {
        platform::setLastWinError(platform::ERROR_ACCESS_DENIED_CODE);
        return nullptr;
    }
    return platform::openService(manager, name, access);
}
bool fakeQuery(platform::ServiceHandle service, ServiceStatusProcess& s) {
    if (script.realQueries)
        return platform::queryServiceStatus(service, s);
    // queries is counted first, so failingQuery 1 fails the first query and 0 fails none.
    if (++script.queries == script.failingQuery) {
        platform::setLastWinError(platform::ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    // Query n takes entry n-1, capped at the last entry. With two entries, the third and later
    // queries answer the second.
    s = script.statuses[std::min(script.queries, script.statuses.size()) - 1];
    return true;
}
bool fakeStart(platform::ServiceHandle service) {
    // Counted even when real queries are on. A start that is never attempted leaves 0.
    ++script.starts;
    if (script.realQueries)
        return platform::startService(service);
    // The failure sets the same last-error code each time, which appears in the expected error
    // text.
    if (script.startFails) {
        platform::setLastWinError(platform::ERROR_SERVICE_ALREADY_RUNNING_CODE);
        return false;
    }
    return true;
}
bool fakeControl(platform::ServiceHandle service, std::uint32_t control, ServiceStatusProcess& s) {
    if (script.realQueries)
        return platform::controlService(service, control, s);
    const std::size_t index = script.controls++;
    // A non-zero answer is set as the last error and refuses the control. Past the list, each
    // control is taken.
    if (index < script.controlAnswers.size() && script.controlAnswers[index] != 0) {
        platform::setLastWinError(script.controlAnswers[index]);
        return false;
    }
    // A taken control reports stop pending, as a service does once it accepts the stop.
    s = status(platform::SERVICE_STOP_PENDING_STATE);
    return true;
}
// The six fakes in the order the ServiceControlHost fields take them: sleep, clock, open, query,
// start, control.
const ServiceControlHost fakeHost = {&fakeSleep, &fakeNow,   &fakeOpen,
                                     &fakeQuery, &fakeStart, &fakeControl};

class WinService : public ::testing::Test {
protected:
    void SetUp() override {
        // Service control needs root here, so the whole suite is skipped for other users.
        if (::geteuid() != 0)
            GTEST_SKIP() << "service control runs elevated (as root)";
        // The script is global, so each test starts from a fresh one. The variable and the cached
        // elevation are also reset, so each test starts elevated.
        script = Script();
        ::unsetenv("MORVIK_HOST_ELEVATION");
        forgetElevation();
    }
    void TearDown() override {
        // Removes the fake host, so later tests and real calls reach the database again.
        setServiceControlHost(nullptr);
        ::unsetenv("MORVIK_HOST_ELEVATION");
        forgetElevation();
    }
    void scripted(std::vector<ServiceStatusProcess> statuses) {
        // The fakes still open the real service, so it must exist. It is installed once and kept
        // across calls within a test.
        if (!db.installed("test")) {
            ASSERT_TRUE(db.install("test", display, "/bin/sleep 30"));
        }
        script.statuses = std::move(statuses);
        setServiceControlHost(&fakeHost);
    }
    // The free function behind an elevated start, called with the fixture's names. It returns one
    // of the service result codes.
    int start(std::string& errorText) { return serviceStart(logName, display, "test", errorText); }

    // Declared before service, so the database exists when the ZonWinService is built.
    testsupport::TempServiceDatabase db;
    ZonWinService service{logName, "test", display};
};

} // namespace

TEST_F(WinService, AServiceThatIsNotInstalled) {
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText = "kept";
    // isInstalled answers false without writing the error text, and says so only as a debug line.
    EXPECT_FALSE(service.isInstalled(errorText));
    EXPECT_EQ(errorText, "kept");
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service is not installed"));

    using Operation = bool (ZonWinService::*)(std::string&);
    // Each case names a member taking the error text and the line it must log. Changing operations
    // log errors, while queryState and openToEveryone only log at debug level.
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
        // Called through the member pointer, each operation fails with the same error text.
        EXPECT_FALSE((service.*c.operation)(errorText)) << c.line;
        EXPECT_EQ(errorText, "'Test service' not installed");
        EXPECT_TRUE(log.has(c.line)) << c.line;
    }
    // The free functions report the missing service as a result code, not a boolean.
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceNotInstalled);
    EXPECT_EQ(start(errorText), serviceNotInstalled);
}

TEST_F(WinService, StartsAndStopsAnInstalledService) {
    ASSERT_TRUE(db.install("test", display, "/bin/sleep 30"));
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText;
    EXPECT_TRUE(service.isInstalled(errorText));
    // Installed but never started, the service counts as inactive.
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceInactive);

    ASSERT_TRUE(service.start(errorText)) << errorText;
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service start pending"));
    // The service runs /bin/sleep, and its pid shows it really started.
    const std::uint32_t pid = db.processId("test");
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(service.queryState(errorText));
    // Running: started again, nothing happens.
    EXPECT_TRUE(service.start(errorText));
    // A second start on a running service does not restart it: the pid stays the same.
    EXPECT_EQ(db.processId("test"), pid);

    EXPECT_TRUE(service.stop(errorText));
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service stopped"));
    // Back once the service has stopped.
    EXPECT_EQ(db.state("test"), platform::SERVICE_STOPPED_STATE);
    log.clear();
    // Stopping an already stopped service succeeds. It is logged as "is stopped", not as a new
    // stop.
    EXPECT_TRUE(service.stop(errorText));
    EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service is stopped"));
    EXPECT_FALSE(service.queryState(errorText));
    // queryState reports a stopped service as false but sets no error, which sets it apart from a
    // failure.
    EXPECT_TRUE(errorText.empty()) << errorText;
}

TEST_F(WinService, OnDemandStartAndStartAndStopForEveryone) {
    // Installed with the last argument false. setOnDemand must then change the start type, checked
    // below.
    ASSERT_TRUE(db.install("test", display, "/bin/sleep 30", false));
    platform::ServiceHandle manager =
        platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS);
    platform::ServiceHandle handle =
        platform::openService(manager, "test", platform::SERVICE_ALL_ACCESS_RIGHTS);
    // Sets a two-entry access list with known rights, which openToEveryone then rewrites.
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
    // Both entries stay in order, and the second gets the rights that openToEveryone grants.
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
    // A stop pending counts as inactive, the same as stopped. Every other state counts as active,
    // even a pause or a start still pending.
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
    // Installs the service and the fakes once. Each case then sets its own status and resets the
    // query count, so its first query reads that status.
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
    // serviceState opens with more than read access, so the refused open makes it fail. A running
    // status is never read, so the service is not reported as active.
    EXPECT_EQ(serviceState(logName, display, "test", errorText), serviceFailed);
    EXPECT_EQ(errorText, "Service not found 'Test service' (?)");
    EXPECT_FALSE(service.queryState(errorText));
    EXPECT_FALSE(service.openToEveryone(errorText));

    testsupport::LogCapture log;
    EXPECT_FALSE(service.start(errorText));
    // An elevated start logs the open failure as an error.
    EXPECT_EQ(errorText, "Can't open 'Test service' service");
    EXPECT_TRUE(log.has("EE: svcLog: Can't open 'Test service' service"));
    EXPECT_FALSE(service.stop(errorText));
    // The stop's text adds the last-error code and its message from the refused open.
    EXPECT_EQ(errorText, "Can't open 'Test service' service, 5, \"Access is denied.\"");
}

TEST_F(WinService, QueryPauseIsATenthOfTheWaitHintBetweenOneAndTenSeconds) {
    // The pause is a tenth of the wait hint, kept between 1000 and 10000 ms. 15000 gives 1500,
    // 5000 gives 500, raised to 1000, and 200000 gives 20000, cut to 10000.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1000},     {5000, 1000},  {9999, 1000},    {10000, 1000},   {15000, 1500},
        {50000, 5000}, {99999, 9999}, {100000, 10000}, {200000, 10000}, {0xFFFFFFFF, 10000},
    };
    // Each hint is streamed on failure, so the failing case shows.
    for (const auto& [hint, pause] : cases)
        EXPECT_EQ(serviceQueryPause(hint), pause) << hint;
}

// The stop ends while the start waits: the start goes on (a stopped service reports no wait hint).
TEST_F(WinService, StartWaitsOutAPendingStopWithPausesFromTheWaitHint) {
    for (const auto& [hint, pause] :
         {std::pair<std::uint32_t, std::uint32_t>{5000, 1000}, {50000, 5000}, {200000, 10000}}) {
        script = Script();
        // Traced: the first query reads stop pending, then a pause. The second reads stop pending
        // with a new check point, then a pause. The third reads stopped, so the start is issued,
        // and the fourth reads running. That makes two pauses from the hint and one start.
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
    // Ten stop-pending answers, each with a higher check point, all with a 2000 ms hint. The pause
    // is 1000 ms, a tenth raised to the minimum.
    for (std::uint32_t checkPoint = 0; checkPoint < 10; ++checkPoint)
        statuses.push_back(status(platform::SERVICE_STOP_PENDING_STATE, checkPoint, 2000));
    statuses.push_back(status(platform::SERVICE_STOPPED_STATE));
    for (std::uint32_t checkPoint = 0; checkPoint < 10; ++checkPoint)
        statuses.push_back(status(platform::SERVICE_START_PENDING_STATE, checkPoint, 2000));
    statuses.push_back(status(platform::SERVICE_RUNNING_STATE));
    scripted(statuses);
    std::string errorText;
    EXPECT_EQ(start(errorText), serviceDone) << errorText;
    // Ten pauses waiting out the stop and ten waiting for the start: 20 in all. Each wait lasts
    // 10000 ms, more than the 2000 ms hint, yet a new check point at each query keeps it from
    // timing out.
    EXPECT_EQ(script.sleeps.size(), 20u);
}

TEST_F(WinService, AStopPendingThatNeverEndsTimesOutTheStart) {
    // A service that ignores SIGTERM stays in stop pending once it is asked to stop.
    ASSERT_TRUE(db.install("test", display, "/bin/sh -c \"trap '' TERM; sleep 30\""));
    std::string errorText;
    ASSERT_TRUE(service.start(errorText));
    const std::uint32_t pid = db.processId("test");
    // The shell must have set SIGTERM aside before the stop is asked for.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::signalSetAside(pid, SIGTERM); }));
    {
        // The stop control alone: the stop itself would wait for the end.
        platform::ScopedServiceHandle manager(
            platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS));
        platform::ScopedServiceHandle handle(
            platform::openService(manager.get(), "test", platform::SERVICE_ALL_ACCESS_RIGHTS));
        ServiceStatusProcess stopping;
        ASSERT_TRUE(
            platform::controlService(handle.get(), platform::SERVICE_CONTROL_STOP_CODE, stopping));
    }

    script.realQueries = true;
    setServiceControlHost(&fakeHost);
    // The start waits out the stop pending with real queries and fake sleeps. It never issues the
    // start, and fails with a timeout.
    EXPECT_EQ(start(errorText), serviceNotRunning);
    EXPECT_EQ(errorText, "Can't start 'Test service' service, timeout");
    EXPECT_EQ(script.starts, 0);
    // A wait hint of 10 s: pauses of 1 s, until more than 10 s passed without progress.
    EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(11, 1000));
    // The service is left stop pending. SIGKILL ends it so that it does not outlive the test.
    EXPECT_EQ(db.state("test"), platform::SERVICE_STOP_PENDING_STATE);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(WinService, AStartThatStaysPendingFailsAfterTheStatusLines) {
    // Start pending with a 3000 ms hint. A tenth of that is raised to the 1000 ms minimum.
    ServiceStatusProcess pending = status(platform::SERVICE_START_PENDING_STATE, 0, 3000);
    pending.win32ExitCode = 0;
    // Traced: the first query reads stopped, so the start is issued. Later queries read start
    // pending with the same check point. Four pauses of 1000 ms, 4000 ms in all, go past the 3000
    // ms hint without progress, and the start fails.
    scripted({status(platform::SERVICE_STOPPED_STATE), pending});
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    std::string errorText;
    EXPECT_EQ(start(errorText), serviceNotRunning);
    EXPECT_EQ(errorText, "'Test service' did not reach the running state");
    EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(4, 1000));
    // On failure, the last status is written field by field at debug level.
    for (const char* line : {"DD: svcLog: Current State 2", "DD: svcLog: Exit Code     0",
                             "DD: svcLog: Check Point   0", "DD: svcLog: Wait Hint     3000"})
        EXPECT_TRUE(log.has(line)) << line;
}

TEST_F(WinService, AFailedQueryOrStartNamesItsStep) {
    const auto stopped = status(platform::SERVICE_STOPPED_STATE);
    const auto stopping = status(platform::SERVICE_STOP_PENDING_STATE, 0, 5000);
    const auto starting = status(platform::SERVICE_START_PENDING_STATE, 0, 5000);
    // The number in parentheses names the query that failed. (1) is the first query, and (2) a
    // query while waiting out a stop. (3) is the query after issuing the start, and (4) a query
    // while waiting for the start. With {stopped}, the second query is the one after the start, so
    // it gives (3). With {stopped, starting}, the third query is the wait's, so it gives (4).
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
        // Only the beginning is compared, since the text ends with the system's message for the
        // error code.
        EXPECT_EQ(errorText.rfind(c.text, 0), 0u) << errorText;
    }
}

// A stop that is pending is waited for, polled every 100 ms, until the service has stopped; one
// that makes no progress for longer than its wait hint, and at least 10 seconds, fails the stop.
TEST_F(WinService, TheStopReturnsOnceTheServiceHasStoppedWithinABound) {
    // A stop-pending status with a given check point and wait hint.
    const auto stopping = [](std::uint32_t checkPoint, std::uint32_t hint) {
        return status(platform::SERVICE_STOP_PENDING_STATE, checkPoint, hint);
    };
    std::vector<ServiceStatusProcess> progressing;
    for (std::uint32_t checkPoint = 0; checkPoint < 150; ++checkPoint)
        progressing.push_back(stopping(checkPoint, 0));
    progressing.push_back(status(platform::SERVICE_STOPPED_STATE));
    // The stop polls every 100 ms and fails after more than max(hint, 10000) ms without a new
    // check point. Hint 0 gives 10000 ms, so the 101st pause goes past it. Hint 20000 gives 201
    // pauses. A check point that grows with each query never times out, and the stop ends after
    // 150 pauses, when stopped is read.
    const struct {
        std::vector<ServiceStatusProcess> statuses;
        int result;
        std::size_t sleeps;
    } cases[] = {
        {{stopping(0, 0), stopping(0, 0), status(platform::SERVICE_STOPPED_STATE)}, serviceDone, 2},
        {{stopping(0, 0)}, serviceFailed, 101},
        {{stopping(0, 20000)}, serviceFailed, 201},
        {progressing, serviceDone, 150},
    };
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        // Each case needs a fresh script: fresh query, sleep and control counters, and the clock
        // back at its start.
        script = Script();
        scripted(c.statuses);
        log.clear();
        std::string errorText;
        EXPECT_EQ(serviceStop(logName, display, "test", errorText), c.result) << c.sleeps;
        EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(c.sleeps, 100));
        // Every case starts from stop pending, so the stop only waits and logs that the service is
        // stopping.
        EXPECT_TRUE(log.has("DD: svcLog: 'Test service' service is stopping"));
        const std::string timeout = "Can't stop 'Test service' service, timeout";
        // A stop that succeeds leaves the error text empty. A timeout writes the same text to the
        // error text and to the error log.
        EXPECT_EQ(errorText, c.result == serviceFailed ? timeout : "");
        EXPECT_EQ(log.has("EE: svcLog: " + timeout), c.result == serviceFailed);
    }
}

// Another stop may reach the service between this stop's status query and its control, and a
// start may still be pending: the stop goes on from the state that the service is in, and ends
// once it has stopped. Only a refusal by a service that could take the control fails it.
TEST_F(WinService, AStopThatMeetsAStoppingOrStartingServiceEndsOnceItHasStopped) {
    const auto running = status(platform::SERVICE_RUNNING_STATE);
    const auto stopped = status(platform::SERVICE_STOPPED_STATE);
    const auto stopping = status(platform::SERVICE_STOP_PENDING_STATE);
    const auto starting = [](std::uint32_t checkPoint) {
        return status(platform::SERVICE_START_PENDING_STATE, checkPoint);
    };
    // Refusal codes for the control. Which code is given changes only whether the stop goes on or
    // fails.
    const std::uint32_t cannotAccept = platform::ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE;
    const std::uint32_t invalidControl = platform::ERROR_INVALID_SERVICE_CONTROL_CODE;
    // Traced "a start pending at the control": the control is refused while the service is
    // running. The next query reads start pending, so the stop waits for it to end. Then it reads
    // running again, and the second control is taken. That makes two controls.
    const struct {
        const char* name;
        std::vector<ServiceStatusProcess> statuses;
        std::vector<std::uint32_t> controlAnswers;
        int result;
        std::size_t controls;
        const char* text;
    } cases[] = {
        {"another stop came first",
         {running, stopping, stopped},
         {cannotAccept},
         serviceDone,
         1,
         ""},
        {"stopped meanwhile",
         {running, stopped},
         {platform::ERROR_SERVICE_NOT_ACTIVE_CODE},
         serviceDone,
         1,
         ""},
        {"a start pending", {starting(0), starting(1), running, stopped}, {}, serviceDone, 1, ""},
        {"a start pending at the control",
         {running, starting(1), running, stopped},
         {invalidControl},
         serviceDone,
         2,
         ""},
        {"a start that stays pending",
         {starting(0)},
         {},
         serviceFailed,
         0,
         "Can't stop 'Test service' service, timeout"},
        {"refused while running",
         {running},
         {invalidControl},
         serviceFailed,
         1,
         "Can't stop 'Test service' service, 1052, "},
        {"refused each time the start has ended",
         {running, starting(1), running, starting(2), running, starting(3), running},
         {cannotAccept, cannotAccept, cannotAccept},
         serviceFailed,
         3,
         "Can't stop 'Test service' service, 1061, "},
    };
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        script = Script();
        scripted(c.statuses);
        // Set after scripted, since scripted does not touch the control answers.
        script.controlAnswers = c.controlAnswers;
        log.clear();
        std::string errorText;
        EXPECT_EQ(serviceStop(logName, display, "test", errorText), c.result) << c.name;
        // The number of stop controls actually sent, checked against the case.
        EXPECT_EQ(script.controls, c.controls) << c.name;
        EXPECT_EQ(errorText.rfind(c.text, 0), 0u) << c.name << ": " << errorText;
        // Success and an empty error text go together, so a done stop writes no error text.
        EXPECT_EQ(errorText.empty(), c.result == serviceDone) << c.name << ": " << errorText;
        // An error line only for the failure that ends the stop.
        std::size_t errorLines = 0;
        for (const auto& line : log.lines())
            errorLines += line.rfind("EE: ", 0) == 0;
        // A stop that goes on after a refusal logs no error. Only the refusal or timeout that ends
        // the stop writes one error line.
        EXPECT_EQ(errorLines, c.result == serviceDone ? 0u : 1u) << c.name;
    }
}

class WinServiceWithoutElevation : public WinService {
protected:
    void SetUp() override {
        WinService::SetUp();
        // A skipped base setup means the user is not root, and nothing here is set up either.
        if (IsSkipped())
            return;
        // A "net" of the test's own, found first on PATH: it notes its arguments and ends with
        // the code that the test chose.
        net = bin.write("net",
                        "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\nexit $(cat \"$0.code\")\n");
        ::chmod(net.c_str(), 0755);
        ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
        // The argument file starts empty. The script appends to it, so each call adds its
        // arguments.
        bin.write("net.args", "");
        // The fake host is installed with no statuses yet. Each test sets them through given
        // before any query.
        scripted({});
        ::setenv("MORVIK_HOST_ELEVATION", "0", 1);
        forgetElevation();
        // The variable and the cleared cache make the fixture non-elevated, so start and stop go
        // through "net".
        ASSERT_FALSE(isElevated());
    }
    // Restores the PATH saved when the fixture was built. The base then removes the host and
    // resets elevation.
    void TearDown() override {
        ::setenv("PATH", path.c_str(), 1);
        WinService::TearDown();
    }
    // The state that the status query reads, and the exit code of the next "net".
    void given(std::vector<ServiceStatusProcess> statuses, int netCode) {
        script.statuses = std::move(statuses);
        script.queries = 0;
        // Clears the pauses from the previous call, so each check sees only its own.
        script.sleeps.clear();
        bin.write("net.code", std::to_string(netCode) + "\n");
        bin.write("net.args", "");
    }
    std::string netArguments() { return testsupport::readFile(net + ".args"); }

    testsupport::TempDir bin;
    std::string net;
    // Read when the fixture is constructed, before SetUp changes PATH.
    const std::string path = std::getenv("PATH");
};

TEST_F(WinServiceWithoutElevation, NetRunsAndItsExitCodeCounts) {
    std::string errorText;
    // The query reads stopped, so the start runs "net start" with the service name, not the
    // display name.
    given({status(platform::SERVICE_STOPPED_STATE)}, 0);
    EXPECT_TRUE(service.start(errorText)) << errorText;
    EXPECT_EQ(netArguments(), "start|test|");
    given({status(platform::SERVICE_RUNNING_STATE)}, 0);
    EXPECT_TRUE(service.stop(errorText)) << errorText;
    EXPECT_EQ(netArguments(), "stop|test|");
    // The manager itself was not asked: its service did not start.
    EXPECT_EQ(db.state("test"), platform::SERVICE_STOPPED_STATE);

    // An exit code other than 0 fails the operation. The error text gives the command and the
    // code.
    given({status(platform::SERVICE_STOPPED_STATE)}, 2);
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "'net start test' failed with exit code 2");
    given({status(platform::SERVICE_RUNNING_STATE)}, 2);
    EXPECT_FALSE(service.stop(errorText));
    EXPECT_EQ(errorText, "'net stop test' failed with exit code 2");

    // No "net" to be found.
    given({status(platform::SERVICE_STOPPED_STATE)}, 0);
    ::setenv("PATH", "/nonexistent", 1);
    testsupport::LogCapture log;
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "Can't run 'net start test'");
    EXPECT_TRUE(log.contains("EE: Error during ShellExecute 2, "));
}

// The state is read first, as no elevation is needed for that: a service already where it should
// be is answered as the elevated path answers it, without "net" (which ends with 2 for these too).
TEST_F(WinServiceWithoutElevation, AServiceAlreadyWhereItShouldBeRunsNoNet) {
    const auto stopped = status(platform::SERVICE_STOPPED_STATE);
    const auto stopping = status(platform::SERVICE_STOP_PENDING_STATE);
    using Operation = bool (ZonWinService::*)(std::string&);
    // Each case has a state already where the operation is going, or a stop already under way. The
    // operation succeeds without "net", though the script would exit with 2.
    const struct {
        Operation operation;
        std::vector<ServiceStatusProcess> statuses;
        const char* line;
    } cases[] = {
        {&ZonWinService::stop, {stopped}, "DD: svcLog: 'Test service' service is stopped"},
        {&ZonWinService::stop,
         {stopping, stopped},
         "DD: svcLog: 'Test service' service is stopping"},
        {&ZonWinService::start, {status(platform::SERVICE_RUNNING_STATE)}, nullptr},
        {&ZonWinService::start, {status(platform::SERVICE_START_PENDING_STATE)}, nullptr},
        {&ZonWinService::start, {status(platform::SERVICE_PAUSED_STATE)}, nullptr},
    };
    testsupport::LoggerAt logger("debug");
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        // The net code 2 would fail any call that reached "net". The empty argument file shows
        // none did.
        given(c.statuses, 2);
        log.clear();
        std::string errorText;
        EXPECT_TRUE((service.*c.operation)(errorText)) << errorText;
        EXPECT_EQ(netArguments(), "");
        EXPECT_TRUE(c.line == nullptr || log.has(c.line)) << c.line;
    }

    // A pending stop is waited out before "net start"; one that does not end fails the start.
    given({stopping, stopping, stopped}, 0);
    std::string errorText;
    EXPECT_TRUE(service.start(errorText)) << errorText;
    EXPECT_EQ(netArguments(), "start|test|");
    EXPECT_EQ(script.sleeps, std::vector<std::uint32_t>(2, 100));
    // A stop pending that never ends times out the start before "net" runs.
    given({stopping}, 0);
    EXPECT_FALSE(service.start(errorText));
    EXPECT_EQ(errorText, "Can't start 'Test service' service, timeout");
    EXPECT_EQ(netArguments(), "");
}

// As the elevated stop: a pending start is waited out before "net stop", and a "net stop" that
// fails because another stop reached the service first is no failure.
TEST_F(WinServiceWithoutElevation, AStopThatMeetsAStartingOrStoppingServiceEndsOnceItHasStopped) {
    const auto running = status(platform::SERVICE_RUNNING_STATE);
    const auto stopped = status(platform::SERVICE_STOPPED_STATE);
    const struct {
        std::vector<ServiceStatusProcess> statuses;
        int netCode;
    } cases[] = {
        {{status(platform::SERVICE_START_PENDING_STATE), running}, 0},
        {{running, status(platform::SERVICE_STOP_PENDING_STATE), stopped}, 2},
    };
    for (const auto& c : cases) {
        given(c.statuses, c.netCode);
        std::string errorText;
        EXPECT_TRUE(service.stop(errorText)) << errorText;
        EXPECT_EQ(netArguments(), "stop|test|");
    }
    // A refusal by a service that stays running still fails the stop.
    given({running}, 2);
    std::string errorText;
    EXPECT_FALSE(service.stop(errorText));
    EXPECT_EQ(errorText, "'net stop test' failed with exit code 2");
}
