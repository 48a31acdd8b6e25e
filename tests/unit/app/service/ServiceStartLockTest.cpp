#include "app/service/ServiceSwitchRuns.h"

#include "support/TestSupport.h"
#include "support/UnprivilegedHolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

// The start lock's name as the service starts take it.
constexpr const char startLockName[] = "morvik-service-start";

TEST(ServiceStartLock, ALockNameThatAProcessWithoutRightsHoldsIsNotWaitedFor) {
    ASSERT_EQ(::geteuid(), 0U) << "the test runs as the superuser";
    const testsupport::ProcessScope scope;
    const testsupport::UnprivilegedHolder holder(startLockName);
    ASSERT_TRUE(holder.holds());
    const auto start = std::chrono::steady_clock::now();
    { const zon::ServiceStartLock lock; }
    // A start waits for a start that holds the lock up to 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
