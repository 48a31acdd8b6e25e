/*
 * Checks that startedByServiceManager removes the marker variable from the environment on its
 * first call and still answers true afterwards, and that only the value "1" counts.
 */
#include "platform/ServiceMarker.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ServiceMarker, TakenOnceAndNotPassedOnToChildren) {
    ::setenv(platform::serviceMarkerVariable, "1", 1);
    EXPECT_TRUE(platform::startedByServiceManager());
    EXPECT_EQ(std::getenv(platform::serviceMarkerVariable), nullptr);
    EXPECT_TRUE(platform::startedByServiceManager());
}

TEST(ServiceMarker, OnlyTheValueOneMarksAService) {
    ::setenv(platform::serviceMarkerVariable, "yes", 1);
    EXPECT_FALSE(platform::startedByServiceManager());
}
