/*
 * Tests that only one NamedHold object owns a name at a time, and that the owner gives the name up
 * when it leaves scope. isNameHeld only looks and takes nothing. The guarded variant is checked in
 * an elevated run: it reports Taken to the owner and Held to anyone else.
 */
#include "platform/process/NamedHold.h"

#include "platform/process/Elevation.h"
#include "support/FreshName.h"

#include <gtest/gtest.h>

#include <string>

using platform::isNameHeld;
using platform::NamedHold;
using testsupport::freshName;

TEST(NamedHold, OneHolderAtATimeAndTheNameGoesWithIt) {
    const std::string name = freshName("named-hold-test-one");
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
        // The repeated looks stay true, so isNameHeld neither takes nor disturbs the name.
        for (int look = 0; look < 3; ++look)
            EXPECT_TRUE(isNameHeld(name));
        EXPECT_FALSE(isNameHeld(freshName("named-hold-test-other")));
    }
    // The first hold's destructor at the closing brace released the name, so a new hold can take
    // it.
    EXPECT_FALSE(isNameHeld(name));
    NamedHold again;
    EXPECT_TRUE(again.take(name));
}

TEST(NamedHold, AGuardedNameIsHeldByOneElevatedHolderAtATime) {
    bool elevated = false;
    ASSERT_TRUE(platform::queryElevation(elevated));
    ASSERT_TRUE(elevated) << "the test runs elevated";
    const std::string name = freshName("named-hold-test-guarded");
    {
        NamedHold first;
        ASSERT_EQ(first.takeGuarded(name), NamedHold::Guarded::Taken);
        EXPECT_TRUE(first.held());
        EXPECT_EQ(first.takeGuarded(name), NamedHold::Guarded::Taken);
        NamedHold second;
        for (int look = 0; look < 3; ++look)
            EXPECT_EQ(second.takeGuarded(name), NamedHold::Guarded::Held);
        EXPECT_FALSE(second.held());
    }
    NamedHold again;
    EXPECT_EQ(again.takeGuarded(name), NamedHold::Guarded::Taken);
}
