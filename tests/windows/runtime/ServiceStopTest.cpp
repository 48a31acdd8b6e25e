// The stop of a service, against the service manager itself: a stop that meets a service whose
// start is pending, or that another stop has reached first, returns once the service has stopped.
#include "runtime/ZonWinService.h"

#include "platform/WinError.h"
#include "platform/service/ServiceManager.h"
#include "runtime/FileUtils.h"

#include "IdleServiceProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

// The first status query answers running, as a stop reads it just before another stop reaches
// the service; the others ask the service manager.
bool runningAtFirst(ServiceHandle service, ServiceStatusProcess& status) {
    static int queries = 0;
    if (!queryServiceStatus(service, status))
        return false;
    if (++queries == 1)
        status.currentState = SERVICE_RUNNING_STATE;
    return true;
}
void hostSleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class ServiceStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager_) << lastWinError();
        name_ = uniqueServiceName("morvikStop");
        display_ = name_ + " (Morvik test service)";
    }
    void TearDown() override {
        zon::setServiceControlHost(nullptr);
        if (service_ == nullptr)
            return;
        ServiceStatusProcess status;
        controlService(service_, SERVICE_CONTROL_STOP_CODE, status);
        waitFor(SERVICE_STOPPED_STATE);
        deleteService(service_);
        closeServiceHandle(service_);
    }

    // The service, its start and its stop each pending for the milliseconds given, started.
    void start(int startPendingMs, int stopPendingMs) {
        service_ = createService(manager_.get(), name_, display_, SERVICE_ALL_ACCESS_RIGHTS,
                                 SERVICE_DEMAND_START_TYPE,
                                 "\"" + idleServicePath() + "\" " + std::to_string(startPendingMs) +
                                     " " + std::to_string(stopPendingMs));
        ASSERT_NE(service_, nullptr) << lastWinError();
        ASSERT_TRUE(startService(service_)) << lastWinError();
    }
    std::uint32_t state() {
        ServiceStatusProcess status;
        return queryServiceStatus(service_, status) ? status.currentState : 0;
    }
    // The state once it is `wanted`, or the last one seen within ten seconds.
    std::uint32_t waitFor(std::uint32_t wanted) {
        std::uint32_t seen = state();
        for (int i = 0; i < 200 && seen != wanted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = state();
        }
        return seen;
    }

    ScopedServiceHandle manager_{openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS)};
    ServiceHandle service_ = nullptr;
    std::string name_;
    std::string display_;
};

} // namespace

TEST_F(ServiceStop, AStopThatMeetsAStartingServiceStopsItOnceStarted) {
    start(3000, 0);
    ASSERT_EQ(state(), SERVICE_START_PENDING_STATE);
    zon::ZonWinService service("svcLog", name_, display_);
    std::string errorText;
    EXPECT_TRUE(service.stop(errorText)) << errorText;
    EXPECT_EQ(state(), SERVICE_STOPPED_STATE);
}

TEST_F(ServiceStop, AStopThatMeetsAStoppingServiceWaitsForItToStop) {
    start(0, 3000);
    ASSERT_EQ(waitFor(SERVICE_RUNNING_STATE), SERVICE_RUNNING_STATE);
    ServiceStatusProcess status;
    ASSERT_TRUE(controlService(service_, SERVICE_CONTROL_STOP_CODE, status)) << lastWinError();
    ASSERT_EQ(state(), SERVICE_STOP_PENDING_STATE);
    const zon::ServiceControlHost late = {&hostSleep,      &zon::tickMilliseconds, &openService,
                                          &runningAtFirst, &startService,          &controlService};
    zon::setServiceControlHost(&late);
    std::string errorText;
    EXPECT_EQ(zon::serviceStop("svcLog", display_, name_, errorText), zon::serviceDone)
        << errorText;
    EXPECT_EQ(state(), SERVICE_STOPPED_STATE);
}
