/*
 * Exercises the service-manager wrappers against the real service manager. Each test creates a
 * demand-start service under a name unique to it, running the idle service program, and takes it
 * through query, configuration, access, control and deletion. The fixture opens the manager once
 * per test. TearDown stops, waits for and deletes whatever service of that name is left, so a
 * failed assertion leaves no service behind. Failures are checked through lastWinError, read right
 * after the failing call.
 */
#include "platform/service/ServiceManager.h"
#include "platform/WinError.h"

#include "IdleServiceProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

class ServiceManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager_) << lastWinError();
        name_ = uniqueServiceName("morvikTest");
    }
    void TearDown() override {
        // Opens the service by name rather than keeping a handle, so it also cleans up after tests
        // whose handle is already closed. If no service of that name exists, there is nothing to
        // remove.
        ScopedServiceHandle service(openService(manager_.get(), name_, SERVICE_ALL_ACCESS_RIGHTS));
        if (!service)
            return;
        ServiceStatusProcess status;
        // The stop comes first because a running service is only marked for deletion. Its result
        // is ignored, since the service may already be stopped.
        controlService(service.get(), SERVICE_CONTROL_STOP_CODE, status);
        waitFor(service.get(), SERVICE_STOPPED_STATE);
        deleteService(service.get());
    }

    // A machine's display names are unique as its service names are (1078 otherwise), and the
    // tests run side by side: each display name carries the test's service name.
    ServiceHandle create() { return create(name_ + " (Morvik test service)"); }
    ServiceHandle create(const std::string& display) {
        return createService(manager_.get(), name_, display, SERVICE_ALL_ACCESS_RIGHTS,
                             SERVICE_DEMAND_START_TYPE, "\"" + idleServicePath() + "\"");
    }

    // The state once it is `state`, or the last one seen within five seconds.
    static std::uint32_t waitFor(ServiceHandle service, std::uint32_t state) {
        ServiceStatusProcess status;
        // 100 polls of 50 ms give the five seconds. A failed query returns 0, which is no service
        // state.
        for (int i = 0; i < 100; ++i) {
            if (!queryServiceStatus(service, status))
                return 0;
            if (status.currentState == state)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status.currentState;
    }

    ScopedServiceHandle manager_{openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS)};
    std::string name_;
};

TEST_F(ServiceManager, RecordsConfiguresAndRemovesAService) {
    {
        // An empty display name: the configuration read back shows the service name in its place.
        ScopedServiceHandle service(create(""));
        ASSERT_TRUE(service) << lastWinError();

        ServiceConfig config;
        ASSERT_TRUE(queryServiceConfig(service.get(), config)) << lastWinError();
        EXPECT_EQ(config.displayName, name_);
        EXPECT_EQ(config.commandLine, "\"" + idleServicePath() + "\"");
        EXPECT_EQ(config.startType, SERVICE_DEMAND_START_TYPE);
        EXPECT_EQ(config.description, "");

        ServiceStatusProcess status;
        ASSERT_TRUE(queryServiceStatus(service.get(), status)) << lastWinError();
        EXPECT_EQ(status.currentState, SERVICE_STOPPED_STATE);
        EXPECT_EQ(status.serviceType, SERVICE_WIN32_OWN_PROCESS_TYPE);
        EXPECT_EQ(status.processId, 0u);

        ASSERT_TRUE(changeServiceStartType(service.get(), SERVICE_AUTO_START_TYPE));
        // SERVICE_NO_CHANGE_VALUE must keep the start type just set, which the next query confirms
        // as auto start.
        ASSERT_TRUE(changeServiceStartType(service.get(), SERVICE_NO_CHANGE_VALUE));
        ASSERT_TRUE(changeServiceDescription(service.get(), "Serves the tests"));
        ASSERT_TRUE(queryServiceConfig(service.get(), config));
        EXPECT_EQ(config.startType, SERVICE_AUTO_START_TYPE);
        EXPECT_EQ(config.description, "Serves the tests");

        // The list's content is shown by the access list's own tests: Wine keeps no list.
        std::vector<ServiceAccessEntry> access;
        ASSERT_TRUE(queryServiceAccess(service.get(), access)) << lastWinError();
        // The entry is appended to whatever the service already holds, so only the write's success
        // is checked.
        access.push_back({everyoneSid, SERVICE_START_ACCESS | SERVICE_STOP_ACCESS});
        EXPECT_TRUE(setServiceAccess(service.get(), access)) << lastWinError();

        // Creating the same name again gives a null handle and ERROR_SERVICE_EXISTS.
        ServiceHandle duplicate = create();
        EXPECT_EQ(duplicate, nullptr);
        EXPECT_EQ(lastWinError(), ERROR_SERVICE_EXISTS_CODE);

        // Stopping a stopped service, and a control other than stop.
        EXPECT_FALSE(controlService(service.get(), SERVICE_CONTROL_STOP_CODE, status));
        EXPECT_EQ(lastWinError(), ERROR_SERVICE_NOT_ACTIVE_CODE);
        EXPECT_FALSE(controlService(service.get(), 4, status));
        EXPECT_EQ(lastWinError(), ERROR_INVALID_SERVICE_CONTROL_CODE);

        ASSERT_TRUE(deleteService(service.get())) << lastWinError();
    }
    // The deleted service disappears only once the scoped handle has closed at the end of the
    // block, so this open fails.
    EXPECT_EQ(openService(manager_.get(), name_, GENERIC_READ_ACCESS), nullptr);
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);
}

TEST_F(ServiceManager, FailuresLeaveTheWindowsCode) {
    EXPECT_EQ(openService(manager_.get(), name_, GENERIC_READ_ACCESS), nullptr);
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_DOES_NOT_EXIST_CODE);

    ScopedServiceHandle service(create());
    ASSERT_TRUE(service) << lastWinError();
    EXPECT_FALSE(setServiceAccess(service.get(), {{"not a SID", SERVICE_START_ACCESS}}));
    EXPECT_EQ(lastWinError(), static_cast<std::uint32_t>(ERROR_INVALID_SID));

    // A handle that may only read its status.
    ScopedServiceHandle reader(openService(manager_.get(), name_, SERVICE_QUERY_STATUS_ACCESS));
    ASSERT_TRUE(reader);
    // The handle was opened for query status only, so a configuration change is refused with
    // access denied.
    EXPECT_FALSE(changeServiceStartType(reader.get(), SERVICE_DISABLED_TYPE));
    EXPECT_EQ(lastWinError(), ERROR_ACCESS_DENIED_CODE);
}

TEST_F(ServiceManager, StartsAndStopsARealService) {
    ScopedServiceHandle service(create());
    ASSERT_TRUE(service) << lastWinError();
    ASSERT_TRUE(startService(service.get())) << lastWinError();
    // startService can return while the state is still start pending, so the test polls for
    // running.
    ASSERT_EQ(waitFor(service.get(), SERVICE_RUNNING_STATE), SERVICE_RUNNING_STATE);

    ServiceStatusProcess status;
    ASSERT_TRUE(queryServiceStatus(service.get(), status));
    EXPECT_NE(status.processId, 0u);
    EXPECT_EQ(status.controlsAccepted, SERVICE_ACCEPT_STOP_FLAG);
    EXPECT_FALSE(startService(service.get()));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_ALREADY_RUNNING_CODE);

    ASSERT_TRUE(controlService(service.get(), SERVICE_CONTROL_STOP_CODE, status)) << lastWinError();
    // The status returned by the stop control may be taken before the service has finished, so
    // both stop pending and stopped are accepted.
    EXPECT_THAT(status.currentState,
                ::testing::AnyOf(SERVICE_STOP_PENDING_STATE, SERVICE_STOPPED_STATE));
    EXPECT_EQ(waitFor(service.get(), SERVICE_STOPPED_STATE), SERVICE_STOPPED_STATE);
    // Once the service has stopped, another stop reports that it is not active.
    EXPECT_FALSE(controlService(service.get(), SERVICE_CONTROL_STOP_CODE, status));
    EXPECT_EQ(lastWinError(), ERROR_SERVICE_NOT_ACTIVE_CODE);
}

} // namespace
