/*
 * Tests the service manager's calls directly in this process, against services recorded in a
 * temporary database. The calls cover installing, opening, querying, configuring, starting,
 * controlling and deleting a service, and the error code each refused call leaves in lastWinError.
 * SetUp points the database variable at the test's own temporary directory, clears the elevation
 * variable and skips unless run as root. The helpers open the manager and then the service.
 * start() keeps each started process id so TearDown can kill it with SIGKILL even when a test
 * fails midway, while Handle closes whatever handle it holds when it goes out of scope.
 */
#include "platform/service/ServiceManager.h"
#include "platform/WinError.h"
#include "platform/host/service/ServiceDatabase.h"
#include "platform/host/service/ServiceProcess.h"
#include "platform/host/service/ServiceStatusReport.h"
#include "support/SignalDisposition.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// Setting this variable to "0" makes calls in this process act as a caller without elevation.
// SetUp and TearDown unset it so no test inherits another test's setting.
constexpr const char* elevationVariable = "MORVIK_HOST_ELEVATION";

// Closes a handle when it goes.
struct Handle {
    ServiceHandle handle;
    // The constructor is implicit, so a call returning a ServiceHandle can initialise a Handle
    // directly. The conversion operator lets a Handle be passed wherever a ServiceHandle is
    // expected.
    Handle(ServiceHandle h) : handle(h) {}
    ~Handle() {
        // A failed open yields nullptr, which is not closed, because closing nullptr is itself
        // reported as an invalid handle (see HandlesCarryTheirAccess).
        if (handle != nullptr)
            closeServiceHandle(handle);
    }
    // Copying is deleted because two copies would each close the same handle.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator ServiceHandle() const { return handle; }
};

class ServiceManager : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(serviceDatabaseVariable, dbDir().c_str(), 1);
        ::unsetenv(elevationVariable);
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service manager's tests run elevated (as root)";
    }
    void TearDown() override {
        // Every process that start() or the concurrency test recorded is killed, whether or not
        // the test stopped it.
        for (std::uint32_t pid : started_)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::unsetenv(elevationVariable);
    }

    // The database lives under the test's own temporary directory, so each test begins with no
    // services recorded.
    std::string dbDir() const { return temp_.path() + "db/services"; }

    void install(const std::string& name, const std::string& commandLine,
                 const std::string& display = "") {
        // Creating a service needs full manager rights, which the elevated fixture has.
        Handle manager(openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS));
        ASSERT_NE(manager.handle, nullptr);
        Handle service(createService(manager, name, display, SERVICE_ALL_ACCESS_RIGHTS,
                                     SERVICE_DEMAND_START_TYPE, commandLine));
        // lastWinError is streamed so a failed create shows its code.
        ASSERT_NE(service.handle, nullptr) << lastWinError();
    }

    ServiceHandle open(const std::string& name, std::uint32_t access = SERVICE_ALL_ACCESS_RIGHTS) {
        // The manager handle is closed when this returns, and the service handle is handed to the
        // caller, who wraps it in a Handle. If either open fails, this returns nullptr with
        // lastWinError set by that call.
        Handle manager(openServiceManager(GENERIC_READ_ACCESS));
        return manager.handle == nullptr ? nullptr : openService(manager, name, access);
    }

    ServiceStatusProcess status(ServiceHandle service) {
        ServiceStatusProcess s;
        // This uses EXPECT rather than ASSERT, so a failed query is reported and a
        // default-constructed status is returned.
        EXPECT_TRUE(queryServiceStatus(service, s)) << lastWinError();
        return s;
    }

    // Starts the service and notes its process, so that the test ends it in any case.
    std::uint32_t start(ServiceHandle service) {
        EXPECT_TRUE(startService(service)) << lastWinError();
        // The process id is read back from the status after the start. A value of 0 means no
        // process is recorded, and nothing is added to the kill list.
        const std::uint32_t pid = status(service).processId;
        if (pid != 0)
            started_.push_back(pid);
        return pid;
    }

    bool waitForState(ServiceHandle service, std::uint32_t state) {
        // Polls the status through testsupport::waitFor until the state matches. It returns false
        // if the state does not match within waitFor's default bound.
        return testsupport::waitFor([&] { return status(service).currentState == state; });
    }

    testsupport::TempDir temp_;
    std::vector<std::uint32_t> started_;
};

std::string procEnvironment(std::uint32_t pid) {
    // /proc/<pid>/environ holds the process's variables separated by NUL bytes. That is why the
    // launch test searches for the variable followed by '\0'.
    return testsupport::readFile("/proc/" + std::to_string(pid) + "/environ");
}

} // namespace

TEST_F(ServiceManager, RecordsOpensConfiguresAndRemovesAService) {
    // Before anything is installed, opening fails with does-not-exist.
    Handle missing(open("morvik"));
    EXPECT_EQ(missing.handle, nullptr);
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);

    // The command line keeps its quotes exactly as given, as the config query confirms.
    install("morvik", "\"/opt/morvik/morvik.exe\"");
    EXPECT_TRUE(testsupport::fileExists(dbDir() + "/morvik.service"));
    {
        Handle manager(openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS));
        // "MORVIK" collides with the installed "morvik" because names compare without regard to
        // case.
        Handle again(createService(manager, "MORVIK", "", SERVICE_ALL_ACCESS_RIGHTS,
                                   SERVICE_DEMAND_START_TYPE, "/bin/true"));
        EXPECT_EQ(again.handle, nullptr);
        EXPECT_EQ(lastWinError(), ERROR_SERVICE_EXISTS_CODE);
        // A name containing a path separator and dots is refused with ERROR_INVALID_NAME_CODE.
        Handle badName(createService(manager, "../x", "", SERVICE_ALL_ACCESS_RIGHTS,
                                     SERVICE_DEMAND_START_TYPE, "/bin/true"));
        EXPECT_EQ(badName.handle, nullptr);
        EXPECT_EQ(lastWinError(), ERROR_INVALID_NAME_CODE);
    }

    // Names compare without regard to case.
    Handle service(open("Morvik"));
    ASSERT_NE(service.handle, nullptr);
    const ServiceStatusProcess s = status(service);
    EXPECT_EQ(s.currentState, SERVICE_STOPPED_STATE);
    EXPECT_EQ(s.processId, 0u);
    EXPECT_EQ(s.serviceType, SERVICE_WIN32_OWN_PROCESS_TYPE);

    ServiceConfig config;
    ASSERT_TRUE(queryServiceConfig(service, config));
    // The display name was given as empty at install, so it reads back as the service name.
    EXPECT_EQ(config.displayName, "morvik");
    EXPECT_EQ(config.commandLine, "\"/opt/morvik/morvik.exe\"");
    EXPECT_EQ(config.startType, SERVICE_DEMAND_START_TYPE);

    EXPECT_TRUE(changeServiceDescription(service, "Shares USB devices"));
    // SERVICE_NO_CHANGE_VALUE is accepted and leaves the start type alone, while 99 is refused as
    // an invalid parameter.
    EXPECT_TRUE(changeServiceStartType(service, SERVICE_NO_CHANGE_VALUE));
    EXPECT_FALSE(changeServiceStartType(service, 99));
    EXPECT_EQ(lastWinError(), ERROR_INVALID_PARAMETER_CODE);
    EXPECT_TRUE(changeServiceStartType(service, SERVICE_DISABLED_TYPE));
    ASSERT_TRUE(queryServiceConfig(service, config));
    EXPECT_EQ(config.description, "Shares USB devices");
    EXPECT_EQ(config.startType, SERVICE_DISABLED_TYPE);
    // Once its start type is disabled, the service cannot be started.
    EXPECT_FALSE(startService(service));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DISABLED_CODE);

    ASSERT_TRUE(deleteService(service));
    Handle gone(open("morvik"));
    EXPECT_EQ(gone.handle, nullptr);
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);
    ServiceStatusProcess s2;
    // The handle opened before the delete is still usable as a handle, but a status query through
    // it fails with does-not-exist.
    EXPECT_FALSE(queryServiceStatus(service, s2));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);
}

TEST_F(ServiceManager, StartLaunchesDetachedAsAServiceAndStopEndsIt) {
    install("sleeper", "/bin/sleep 30", "Sleeper service");
    Handle service(open("sleeper"));
    const std::uint32_t pid = start(service);
    ASSERT_NE(pid, 0u);
    ServiceStatusProcess s = status(service);
    EXPECT_EQ(s.currentState, SERVICE_RUNNING_STATE);
    // While running, the service accepts the stop and shutdown controls and no others.
    EXPECT_EQ(s.controlsAccepted, SERVICE_ACCEPT_STOP_FLAG | SERVICE_ACCEPT_SHUTDOWN_FLAG);

    // Marked as started by the service manager; no console; a session of its own.
    EXPECT_NE(procEnvironment(pid).find(std::string("MORVIK_STARTED_AS_SERVICE=1") + '\0'),
              std::string::npos);
    // readlink does not terminate the string. So the buffer is zeroed and one byte is kept back,
    // leaving the result NUL-terminated for EXPECT_STREQ.
    char target[256] = {};
    ASSERT_GT(
        ::readlink(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), target, sizeof target - 1),
        0);
    EXPECT_STREQ(target, "/dev/null");
    // A session id different from the test's shows the service was put into a session of its own
    // rather than left in the caller's.
    EXPECT_NE(::getsid(static_cast<pid_t>(pid)), ::getsid(0));

    EXPECT_FALSE(startService(service));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_ALREADY_RUNNING_CODE);

    ASSERT_TRUE(controlService(service, SERVICE_CONTROL_STOP_CODE, s)) << lastWinError();
    // controlService returns at once with stop pending and the wait hint stopWaitHintMs. The
    // stopped state arrives later, so it is polled for.
    EXPECT_TRUE(s.currentState == SERVICE_STOP_PENDING_STATE);
    EXPECT_EQ(s.waitHint, stopWaitHintMs);
    ASSERT_TRUE(waitForState(service, SERVICE_STOPPED_STATE));
    s = status(service);
    // A stop that the process obeys leaves exit code 0 and clears the recorded process id.
    EXPECT_EQ(s.win32ExitCode, 0u);
    EXPECT_EQ(s.processId, 0u);

    // Stopping a service that is already stopped fails with not-active.
    EXPECT_FALSE(controlService(service, SERVICE_CONTROL_STOP_CODE, s));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_NOT_ACTIVE_CODE);
    // Stopped, it starts again.
    EXPECT_NE(start(service), 0u);
}

TEST_F(ServiceManager, StateFollowsTheProcess) {
    // A program that ends on its own: the service stopped unexpectedly.
    install("brief", "/bin/sh -c \"exit 3\"");
    Handle brief(open("brief"));
    start(brief);
    ASSERT_TRUE(waitForState(brief, SERVICE_STOPPED_STATE));
    EXPECT_EQ(status(brief).win32ExitCode, ERROR_PROCESS_ABORTED_CODE);

    // A recorded process whose id now belongs to another process (another start time).
    install("reused", "/bin/true");
    {
        // The record is written straight through the database under its lock, with no running
        // process behind it. The process id is this test's own live process, but the start time 1
        // does not match that process.
        ServiceDatabaseLock lock;
        ServiceRecord record;
        ASSERT_TRUE(readServiceRecord(lock, "reused", record));
        record.state = SERVICE_RUNNING_STATE;
        record.processId = static_cast<std::uint32_t>(::getpid());
        record.processStart = 1;
        ASSERT_TRUE(writeServiceRecord(lock, record));
    }
    Handle reused(open("reused"));
    // Because of the mismatched start time, the manager reads the service as stopped, and a stop
    // is refused as not-active.
    EXPECT_EQ(status(reused).currentState, SERVICE_STOPPED_STATE);
    ServiceStatusProcess s;
    EXPECT_FALSE(controlService(reused, SERVICE_CONTROL_STOP_CODE, s));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_NOT_ACTIVE_CODE);

    // A program that does not exist is not started.
    install("missing", "\"/nonexistent/prog.exe\" --runService");
    Handle missing(open("missing"));
    // The start fails up front with file-not-found, and the state stays stopped.
    EXPECT_FALSE(startService(missing));
    EXPECT_EQ(lastWinError(), ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(status(missing).currentState, SERVICE_STOPPED_STATE);
}

TEST_F(ServiceManager, AStopThatIsNotObeyedStaysPendingUntilTheProcessHasGone) {
    // The shell ignores SIGTERM, so a stop request alone does not end it.
    install("stubborn", "/bin/sh -c \"trap '' TERM; sleep 30\"");
    Handle service(open("stubborn"));
    const std::uint32_t pid = start(service);
    ASSERT_NE(pid, 0u);
    // Waits until the process has set SIGTERM aside. A stop sent before the trap is in place could
    // end the shell and defeat the test.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::signalSetAside(pid, SIGTERM); }));

    ServiceStatusProcess s;
    ASSERT_TRUE(controlService(service, SERVICE_CONTROL_STOP_CODE, s));
    // The 300 ms pause gives an obeyed stop time to complete, so the pending state seen next shows
    // that the stop was ignored.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(status(service).currentState, SERVICE_STOP_PENDING_STATE);
    // While a stop is pending, a second stop is refused with cannot-accept-control, and a start
    // reports the service as still running.
    EXPECT_FALSE(controlService(service, SERVICE_CONTROL_STOP_CODE, s));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE);
    EXPECT_FALSE(startService(service));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_ALREADY_RUNNING_CODE);

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitForState(service, SERVICE_STOPPED_STATE));
    EXPECT_EQ(status(service).win32ExitCode, 0u);
}

// A service's process may tell that its start is still pending, as a Windows service does: the
// service reads so, with the check point and wait hint told, and takes no stop control meanwhile
// (1061); once the process tells that it runs, it takes one. Only that process may tell.
TEST_F(ServiceManager, AStartThatTheProcessTellsPendingTakesNoStopUntilItRuns) {
    // MORVIK_FAKE_DAEMON is a string literal pasted next to the quoted literals, giving a quoted
    // program path followed by its arguments.
    install("slow", "\"" MORVIK_FAKE_DAEMON "\" starting slow 3000");
    Handle service(open("slow"));
    ASSERT_NE(start(service), 0u);
    ASSERT_TRUE(waitForState(service, SERVICE_START_PENDING_STATE));
    ServiceStatusProcess s;
    // The refused control still fills s with the current status, which the following checks read.
    EXPECT_FALSE(controlService(service, SERVICE_CONTROL_STOP_CODE, s));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE);
    EXPECT_EQ(s.currentState, SERVICE_START_PENDING_STATE);
    EXPECT_GT(s.checkPoint, 0u);
    EXPECT_EQ(s.waitHint, 1000u);
    EXPECT_EQ(s.controlsAccepted, 0u);
    // This test process is not the service's process, so its report is refused with access denied.
    EXPECT_FALSE(reportServiceStatus("slow", SERVICE_RUNNING_STATE, 0, 0));
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);

    // Waits up to 10000 ms, longer than the default bound, for the daemon itself to report that it
    // runs.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return status(service).currentState == SERVICE_RUNNING_STATE; }, 10000));
    s = status(service);
    // Once the service is running, the check point and wait hint read as 0.
    EXPECT_EQ(s.checkPoint, 0u);
    EXPECT_EQ(s.waitHint, 0u);
    ASSERT_TRUE(controlService(service, SERVICE_CONTROL_STOP_CODE, s)) << lastWinError();
    ASSERT_TRUE(waitForState(service, SERVICE_STOPPED_STATE));
    // After the stop, a report for "slow" from this process still fails. For a name with no record
    // the code is does-not-exist.
    EXPECT_FALSE(reportServiceStatus("slow", SERVICE_RUNNING_STATE, 0, 0));
    EXPECT_FALSE(reportServiceStatus("none", SERVICE_RUNNING_STATE, 0, 0));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);
}

TEST_F(ServiceManager, ACallerWithoutElevationReadsAndDoesWhatTheAccessListGrants) {
    install("morvik", "/bin/sleep 30");
    ::setenv(elevationVariable, "0", 1);

    // Without elevation, full manager rights are refused but read access is granted. Creating a
    // service through the read-only manager handle is then refused.
    Handle full(openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS));
    EXPECT_EQ(full.handle, nullptr);
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);
    Handle reader(openServiceManager(GENERIC_READ_ACCESS));
    ASSERT_NE(reader.handle, nullptr);
    Handle create(createService(reader, "other", "", SERVICE_ALL_ACCESS_RIGHTS,
                                SERVICE_DEMAND_START_TYPE, "/bin/true"));
    EXPECT_EQ(create.handle, nullptr);
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);

    Handle query(open("morvik", GENERIC_READ_ACCESS));
    EXPECT_NE(query.handle, nullptr);
    EXPECT_EQ(status(query).currentState, SERVICE_STOPPED_STATE);
    // With the default access list, each of these rights is refused to the lowered caller.
    for (std::uint32_t access :
         {SERVICE_ALL_ACCESS_RIGHTS, SERVICE_START_ACCESS, SERVICE_STOP_ACCESS, WRITE_DAC_ACCESS}) {
        Handle refused(open("morvik", access));
        EXPECT_EQ(refused.handle, nullptr) << access;
        EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);
    }

    // Everyone granted start and stop.
    ::unsetenv(elevationVariable);
    {
        // Elevation is restored just before this step to change the access list. The list is
        // queried first, so the existing entries are kept and the everyone entry is appended.
        Handle service(open("morvik"));
        std::vector<ServiceAccessEntry> access;
        ASSERT_TRUE(queryServiceAccess(service, access));
        access.push_back({everyoneSid, SERVICE_START_ACCESS | SERVICE_STOP_ACCESS});
        ASSERT_TRUE(setServiceAccess(service, access));
    }
    ::setenv(elevationVariable, "0", 1);
    // After the grant, the lowered caller can open the service for start and stop. Query-status
    // access is requested too because start() reads the status for the process id.
    Handle control(
        open("morvik", SERVICE_START_ACCESS | SERVICE_STOP_ACCESS | SERVICE_QUERY_STATUS_ACCESS));
    ASSERT_NE(control.handle, nullptr) << lastWinError();
    EXPECT_NE(start(control), 0u);
    ServiceStatusProcess s;
    EXPECT_TRUE(controlService(control, SERVICE_CONTROL_STOP_CODE, s));
    // The grant covered start and stop only, so opening for configuration changes is still
    // refused.
    Handle stillRefused(open("morvik", SERVICE_CHANGE_CONFIG_ACCESS));
    EXPECT_EQ(stillRefused.handle, nullptr);
}

TEST_F(ServiceManager, HandlesCarryTheirAccess) {
    install("morvik", "/bin/sleep 30");
    // A handle opened with query-status access only carries just that right. Both a start and a
    // config query through it are refused with access denied.
    Handle queryOnly(open("morvik", SERVICE_QUERY_STATUS_ACCESS));
    EXPECT_FALSE(startService(queryOnly));
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);
    ServiceConfig config;
    EXPECT_FALSE(queryServiceConfig(queryOnly, config));
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);

    Handle manager(openServiceManager(GENERIC_READ_ACCESS));
    ServiceStatusProcess s;
    // A manager handle passed where a service handle is expected fails with invalid-handle.
    EXPECT_FALSE(queryServiceStatus(manager, s));
    EXPECT_EQ(lastWinError(), ERROR_INVALID_HANDLE_CODE);
    Handle service(open("morvik"));
    // The control value 4 is refused with invalid-service-control on a handle that has all rights.
    EXPECT_FALSE(controlService(service, 4, s));
    EXPECT_EQ(lastWinError(), ERROR_INVALID_SERVICE_CONTROL_CODE);
    EXPECT_FALSE(closeServiceHandle(nullptr));
    EXPECT_EQ(lastWinError(), ERROR_INVALID_HANDLE_CODE);
}

TEST_F(ServiceManager, ConcurrentStartsLaunchTheServiceOnce) {
    install("morvik", "/bin/sleep 30");
    // Eight threads each open their own handle and start the same service at the same time.
    constexpr int callers = 8;
    std::atomic<int> started{0}, alreadyRunning{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&] {
            Handle service(open("morvik"));
            // A thread that fails with any other error is counted in neither total, so the totals
            // no longer add up to callers.
            if (startService(service))
                ++started;
            else if (lastWinError() == ERROR_SERVICE_ALREADY_RUNNING_CODE)
                ++alreadyRunning;
        });
    for (auto& t : threads)
        t.join();
    Handle service(open("morvik"));
    // The threads bypass start(), so the one launched process is recorded here for TearDown to
    // kill.
    const std::uint32_t pid = status(service).processId;
    if (pid != 0)
        started_.push_back(pid);
    // With 8 callers, exactly one start succeeds and callers - 1, that is 7, see already-running.
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(alreadyRunning.load(), callers - 1);
}
