#include "platform/service/ServiceDatabase.h"
#include "platform/service/ServiceManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

using namespace testsupport;

namespace {

// A temporary installation and a service database of its own.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service switches run elevated (as root)";
        install.write("velmora-client.xml", "<config/>");
        install.environment()[platform::serviceDatabaseVariable] = db.dir();
    }

    RunResult run(const std::vector<std::string>& args, bool lowered = false) {
        auto env = install.environment();
        if (lowered) {
            env["MORVIK_HOST_ELEVATION"] = "0";
            env["PATH"] = hostBinDir() + ":" + std::getenv("PATH");
        }
        return runProgram(install.program(), args, env);
    }
    void registerService() {
        const auto registered = run({"--registerService", "--displayName=Morvik service",
                                     "--description=Shares USB devices", "--startup=manual"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
    }
    platform::ServiceConfig config() {
        platform::ScopedServiceHandle manager(
            platform::openServiceManager(platform::GENERIC_READ_ACCESS));
        platform::ScopedServiceHandle service(
            platform::openService(manager.get(), "morvik", platform::GENERIC_READ_ACCESS));
        platform::ServiceConfig result;
        EXPECT_TRUE(platform::queryServiceConfig(service.get(), result));
        return result;
    }
    bool stopped() {
        return waitFor([&] { return db.state("morvik") == platform::SERVICE_STOPPED_STATE; });
    }
    std::string daemonLog() { return readFile(install.programDir() + "morvik-daemon.log"); }

    TempServiceDatabase db;
    Installation install;
};

bool hasLine(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST_F(ServiceControl, RegistersAndUnregistersTheProgramWithPocosLines) {
    auto run1 = run({"--registerService", "--displayName=Morvik service",
                     "--description=Shares USB devices", "--startup=manual"});
    EXPECT_EQ(run1.exitCode, 0);
    EXPECT_TRUE(hasLine(run1.err, "The application has been successfully registered as a service."))
        << run1.err;
    platform::ServiceConfig recorded = config();
    EXPECT_EQ(recorded.displayName, "Morvik service");
    EXPECT_EQ(recorded.description, "Shares USB devices");
    EXPECT_EQ(recorded.commandLine, "\"" + install.program() + "\"");
    EXPECT_EQ(recorded.startType, platform::SERVICE_DEMAND_START_TYPE);

    auto again = run({"--registerService"});
    EXPECT_EQ(again.exitCode, 70);
    EXPECT_TRUE(hasLine(again.err, "System exception: cannot register service: morvik"))
        << again.err;

    auto removed = run({"--unregisterService"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_TRUE(hasLine(removed.err, "The service has been successfully unregistered."));
    EXPECT_FALSE(db.installed("morvik"));
    removed = run({"--unregisterService"});
    EXPECT_EQ(removed.exitCode, 70);
    EXPECT_TRUE(hasLine(removed.err, "Not found: service does not exist: morvik")) << removed.err;

    // The default display name is the program's base name; "auto..." starts it automatically.
    EXPECT_EQ(run({"--registerService", "--startup=Automatic"}).exitCode, 0);
    recorded = config();
    EXPECT_EQ(recorded.displayName, "morvik");
    EXPECT_EQ(recorded.startType, platform::SERVICE_AUTO_START_TYPE);

    auto refused = run({"--registerService", "--startup=sometimes"});
    EXPECT_EQ(refused.exitCode, 70);
    EXPECT_TRUE(hasLine(refused.err, "Invalid argument: argument to startup option must be "
                                     "'auto[matic]' or 'manual'"))
        << refused.err;
    refused = run({"--unregisterService"}, true);
    EXPECT_EQ(refused.exitCode, 70);
    EXPECT_TRUE(hasLine(refused.err, "System exception: cannot open Service Control Manager"));
    EXPECT_TRUE(db.installed("morvik"));
}
