// The stand-in VirtualHere server's own lifetime (MORVIK_SIM_SERVER_LIFETIME): tests give it a
// limit so that none is left behind; `make run` gives it none, so that its server runs until the
// daemon stops it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace testsupport;

namespace {

class SimServerLifetime : public ::testing::Test {
protected:
    // Starts the server with the setting and waits for its lifetime line; that line.
    std::string start(const std::string& setting) {
        server = std::make_unique<BackgroundProgram>(
            stagedServer(),
            std::vector<std::string>{"-c", folder.path() + "vhserver.cnf", "-l", log()},
            std::map<std::string, std::string>{{"MORVIK_SIM_SERVER_LIFETIME", setting}},
            folder.path());
        std::string line;
        waitFor([&] {
            for (const std::string& logged : linesOf(readFile(log())))
                if (logged.rfind("qxvhwin64.exe: lifetime ", 0) == 0)
                    line = logged;
            return !line.empty();
        });
        return line;
    }
    std::string log() const { return folder.path() + "vhserver.log"; }

    TempDir folder;
    std::unique_ptr<BackgroundProgram> server;
};

} // namespace

TEST_F(SimServerLifetime, SettingGivesTheLimitOrNone) {
    const struct {
        const char* setting;
        const char* line;
    } cases[] = {
        {"unlimited", "qxvhwin64.exe: lifetime unlimited"},
        {"45", "qxvhwin64.exe: lifetime 45 s"},
        {"0", "qxvhwin64.exe: lifetime 300 s"},
        {"", "qxvhwin64.exe: lifetime 300 s"},
        {"unlimitedx", "qxvhwin64.exe: lifetime 300 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        std::remove(log().c_str());
        EXPECT_EQ(start(c.setting), c.line);
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait(), 0);
        EXPECT_NE(readFile(log()).find(", terminated\n"), std::string::npos);
    }
}

// The line tells the wait's limit: with one, the server ends by itself when it is over.
TEST_F(SimServerLifetime, LimitedServerEndsByItself) {
    ASSERT_EQ(start("1"), "qxvhwin64.exe: lifetime 1 s");
    EXPECT_EQ(server->wait(10000), 0);
    EXPECT_NE(readFile(log()).find(", lifetime over\n"), std::string::npos);
}
