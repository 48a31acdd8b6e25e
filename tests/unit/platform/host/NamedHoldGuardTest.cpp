/*
 * Runs as the superuser to check that takeGuarded refuses names it cannot rely on. A name already
 * held by an unprivileged process gives Unguarded and takes nothing. So does any name while the
 * variable lowers elevation.
 */
#include "platform/process/Elevation.h"
#include "platform/process/NamedHold.h"
#include "support/FreshName.h"
#include "support/UnprivilegedHolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using platform::NamedHold;
using testsupport::freshName;
using testsupport::UnprivilegedHolder;

TEST(NamedHoldGuard, ANameThatAProcessWithoutRightsHoldsIsNotHeld) {
    ASSERT_EQ(::geteuid(), 0U) << "the test runs as the superuser";
    const std::string name = freshName("named-hold-guard-test-squatted");
    {
        UnprivilegedHolder holder(name);
        ASSERT_TRUE(holder.holds());
        ASSERT_TRUE(platform::isNameHeld(name));
        NamedHold guarded;
        // The answer is Unguarded and not Held, because the holder has no rights, and repeated
        // tries do not change it.
        for (int look = 0; look < 3; ++look)
            EXPECT_EQ(guarded.takeGuarded(name), NamedHold::Guarded::Unguarded);
        EXPECT_FALSE(guarded.held());
    }
    NamedHold again;
    // Once the unprivileged holder is destroyed, the name is free for a guarded take.
    EXPECT_EQ(again.takeGuarded(name), NamedHold::Guarded::Taken);
}

TEST(NamedHoldGuard, AProcessWithoutRightsTakesNoGuardedName) {
    ASSERT_EQ(::geteuid(), 0U) << "the test runs as the superuser";
    ::setenv(platform::elevationVariable, "0", 1);
    const std::string name = freshName("named-hold-guard-test-lowered");
    NamedHold hold;
    EXPECT_EQ(hold.takeGuarded(name), NamedHold::Guarded::Unguarded);
    EXPECT_FALSE(hold.held());
    EXPECT_FALSE(platform::isNameHeld(name));
    ::unsetenv(platform::elevationVariable);
}
