// The daemon log's fallback against a link planted at its name (the Linux host's links).
#include "app/daemon/DaemonLog.h"

#include "DaemonLogSetup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

using namespace zon;
using testsupport::LogSetup;
using testsupport::readFile;

TEST(LogFile, FallbackNeverFollowsAPlantedLink) {
    // Whatever stands at the fallback name already (here a link to a victim file) is refused.
    LogSetup setup;
    const std::string victim = setup.dir.write("victim", "precious\n");
    const std::string path = setup.dir.path() + "missing/daemon.log";
    // Plant links for this second and the next few, so the fallback's name is taken.
    const auto now = std::time(nullptr);
    for (int s = 0; s < 3; ++s) {
        std::time_t t = now + s;
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::gmtime(&t));
        ::symlink(victim.c_str(), (setup.temp.path() + "daemon-" + stamp + ".log").c_str());
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(initLogFile("the banner", path));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(victim), "precious\n");
}
