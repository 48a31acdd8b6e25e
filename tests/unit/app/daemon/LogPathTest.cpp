#include "app/daemon/DaemonLog.h"

#include "config/ZonBaseConfig.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;

// The log's path as the platform reads it: on Windows a path from the root of no drive is on
// drive C:, while a network path and a path with its own drive stay as given.
TEST(LogPath, RootWithoutADriveIsOnDriveC) {
    testsupport::TempDir dir;
    testsupport::ConfigFixture fixture;
    fixture.set("application.dir", dir.path());
    fixture.addXml("<config><Client><Paths><LogPath>" + dir.path() +
                   "</LogPath></Paths></Client></config>");
    ZonBaseConfig::initPaths();
#if defined(_WIN32)
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"\\logs\\d.log", "C:\\logs\\d.log"},
        {"\\\\server\\share\\d.log", "\\\\server\\share\\d.log"},
        {"D:\\logs\\d.log", "D:\\logs\\d.log"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(logFileNameEntry(c.given));
        EXPECT_EQ(currentLogFilePath(), c.expected) << c.given;
    }
#else
    // On Linux a backslash belongs to the file name, which stays in the log folder.
    EXPECT_TRUE(logFileNameEntry("\\logs\\d.log"));
    EXPECT_EQ(currentLogFilePath(), dir.path() + "\\logs\\d.log");
#endif
}
