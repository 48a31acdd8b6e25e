/*
 * Checks that queryElevation reports superuser rights from the effective user id, and that the
 * elevation variable can turn this off with "0" but never turn it on.
 */
#include "platform/process/Elevation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(Elevation, TheHostSettingCanOnlyLowerIt) {
    const bool superuser = ::geteuid() == 0;
    struct Case {
        const char* setting; // null: unset
        bool elevated;
    };
    const Case cases[] = {{nullptr, superuser}, {"0", false}, {"1", superuser}, {"", superuser}};
    for (const auto& c : cases) {
        if (c.setting != nullptr)
            ::setenv(platform::elevationVariable, c.setting, 1);
        else
            ::unsetenv(platform::elevationVariable);
        // Starting from the opposite value makes a call that leaves the output untouched fail.
        bool elevated = !c.elevated;
        EXPECT_TRUE(platform::queryElevation(elevated));
        EXPECT_EQ(elevated, c.elevated) << (c.setting ? c.setting : "unset");
    }
}
