#include "platform/process/NamedHold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using platform::isNameHeld;
using platform::NamedHold;

namespace {

// A name of this test run alone.
std::string freshName(const char* what) {
    return std::string("named-hold-test-") + what + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

TEST(NamedHold, OneHolderAtATimeAndTheNameGoesWithIt) {
    const std::string name = freshName("one");
    EXPECT_FALSE(isNameHeld(name));
    {
        NamedHold first;
        ASSERT_TRUE(first.take(name));
        EXPECT_TRUE(first.held());
        // Taking it again keeps it; a second hold does not get it; looking does not take it.
        EXPECT_TRUE(first.take(name));
        NamedHold second;
        EXPECT_FALSE(second.take(name));
        EXPECT_FALSE(second.held());
        for (int look = 0; look < 3; ++look)
            EXPECT_TRUE(isNameHeld(name));
        EXPECT_FALSE(isNameHeld(freshName("other")));
    }
    EXPECT_FALSE(isNameHeld(name));
    NamedHold again;
    EXPECT_TRUE(again.take(name));
}
