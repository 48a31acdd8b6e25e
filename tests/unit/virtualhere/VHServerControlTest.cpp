#include "VHSupportFixture.h"

#include "platform/process/HiddenLaunch.h"
#include "platform/process/ProcessTable.h"
#include "runtime/ZonProcess.h"
#include "support/SimServerControl.h"

#include <Poco/SharedLibrary.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testsupport;
using namespace zon;
using vhtest::virtualHereXml;

namespace {

// These are the last-error texts the libraryFailures cases expect, with code 16 for start and 15
// for stop.
const std::string startFailed = "Can't start USB integration server service";
const std::string stopFailed = "Can't stop USB integration server service";

// The support started on an installation with the stand-in library and server; the servers
// left running are stopped at the end.
class ServerControl : public vhtest::SupportFixture {
protected:
    void SetUp() override {
        SupportFixture::SetUp();
        install.addServer();
    }
    void TearDown() override {
        ::unsetenv("MORVIK_SIM_VHLIB_FAIL");
        auto& library = VHSupport::vhLibrary();
        // A variant built without vhsStop has no symbol to call, so the stop is guarded by both
        // checks.
        if (library.isLoaded() && library.hasSymbol(VH_OP_SERVER_STOP))
            reinterpret_cast<VHsStopFn>(library.getSymbol(VH_OP_SERVER_STOP))();
    }
    // The support started with the library `library`; the journal's start-up lines are skipped
    // by operationsSinceStart.
    void startWith(const std::string& library = stagedLibrary(),
                   const std::string& xml = "<config/>") {
        install.addLibrary(false, library);
        start(xml);
        ASSERT_TRUE(VHSupport::vhEnabled);
        // Every journal line up to here comes from start-up.
        startUpLines = readJournal(install.journal()).size();
        // The elevation is found once, with its own line.
        isElevated();
        // Clearing after the elevation check keeps its one line out of the exact comparisons of
        // capture.lines() in the tests.
        capture.clear();
    }
    std::vector<std::string> operationsSinceStart() const {
        return journalOperations(startUpLines);
    }
    // A server started by hand, as an earlier daemon would have left it; its id.
    std::uint32_t runServer() {
        std::uint32_t pid = 0;
        EXPECT_TRUE(
            platform::launchDetached(server(), {"-c", "vhserver.cnf"}, install.programDir(), &pid));
        EXPECT_TRUE(VHSupport::isVHServerRunning());
        return pid;
    }
    void writeConfig() { ASSERT_TRUE(VHSupport::createVHServerConfig()); }

    std::size_t startUpLines = 0;
};

// No running process has the id `pid` (an ended one that is not yet reaped counts as gone).
bool processGone(std::uint32_t pid) {
    std::vector<platform::ProcessEntry> processes;
    // A failed snapshot returns false, so the process then counts as not gone.
    if (!platform::snapshotProcesses(processes))
        return false;
    for (const auto& process : processes)
        if (process.pid == pid)
            return false;
    return true;
}

} // namespace

TEST_F(ServerControl, StartWhileAServerRunsStopsItFirst) {
    startWith();
    writeConfig();
    const std::uint32_t old = runServer();
    SimServerControl control(install.programDir());
    ASSERT_TRUE(control.waitReady());
    ASSERT_EQ(control.serverPid(), old);
    capture.clear();

    EXPECT_TRUE(VHSupport::startVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    // Starting while a server runs journals a stop before the start.
    EXPECT_EQ(operationsSinceStart(), (std::vector<std::string>{"vhsStop", "vhsStart"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "DD: VirtualHere USB Server currently running.  Restarting it",
                                   "DD: VHSupport: Stopped VirtualHere server",
                                   "DD: VHSupport: Started VirtualHere server"}));
    EXPECT_TRUE(processGone(old));
    // A new process, started on the written file.
    ASSERT_TRUE(control.waitReady(10000, old));
    EXPECT_TRUE(VHSupport::isVHServerRunning());
    // The new server's log names the config path that VHSupport reports, so it was started on the
    // written file.
    EXPECT_NE(readFile(install.programDir() + "vhserver.log")
                  .find(", config " + VHSupport::vhServerConfigPath() + "\n"),
              std::string::npos);
}

TEST_F(ServerControl, FailedStopDoesNotPreventTheStart) {
    ::setenv("MORVIK_SIM_VHLIB_FAIL", "vhsStop", 1);
    startWith();
    writeConfig();
    runServer();
    EXPECT_TRUE(VHSupport::startVHServer());
    EXPECT_EQ(operationsSinceStart(), (std::vector<std::string>{"vhsStop", "vhsStart"}));
    EXPECT_TRUE(capture.has("DD: VHSupport: Can't stop VirtualHere server"));
    EXPECT_TRUE(capture.has("DD: VHSupport: Started VirtualHere server"));
    // The true result comes with the stop's failure still in the last error.
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 15);
}

// No writeConfig here: the missing file gives code 9, and the library is never asked to start.
TEST_F(ServerControl, StartWithoutTheConfigFileNeverCallsTheLibrary) {
    startWith();
    EXPECT_FALSE(VHSupport::startVHServer());
    const std::string text = "Can't start VirtualHere USB Server, config file not created";
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 9);
    EXPECT_EQ(VHSupport::vhLastErrorText(), text);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"EE: VHSupport: " + text});
    EXPECT_TRUE(operationsSinceStart().empty());
    EXPECT_FALSE(VHSupport::isVHServerRunning());
}

// Stop returns true and journals vhsStop even though no server is running.
TEST_F(ServerControl, StopWithoutAServerStillAsksTheLibrary) {
    startWith();
    EXPECT_TRUE(VHSupport::stopVHServer());
    EXPECT_EQ(operationsSinceStart(), std::vector<std::string>{"vhsStop"});
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"DD: VHSupport: Stopped VirtualHere server"});
}

TEST_F(ServerControl, WithoutElevationNeitherStartNorStopCallsTheLibrary) {
    ::setenv("MORVIK_HOST_ELEVATION", "0", 1);
    startWith();
    writeConfig();
    runServer();
    capture.clear();
    const std::string cantStop = "Can't stop VirtualHere USB Server, need administrative rights";
    const std::string cantStart = "Can't start VirtualHere USB Server, need administrative rights";

    // Start first tries to stop the running server, and logs its own line for that, before
    // refusing. The last error holds the start's text.
    EXPECT_FALSE(VHSupport::startVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 8);
    EXPECT_EQ(VHSupport::vhLastErrorText(), cantStart);
    EXPECT_TRUE(capture.has("EE: VHSupport: " + cantStop));
    EXPECT_TRUE(capture.has("EE: VHSupport: " + cantStart));

    EXPECT_FALSE(VHSupport::stopVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 8);
    EXPECT_EQ(VHSupport::vhLastErrorText(), cantStop);
    EXPECT_TRUE(operationsSinceStart().empty());
    // Neither call reached the library, so the hand-started server is still running.
    EXPECT_TRUE(VHSupport::isVHServerRunning());
}

TEST_F(ServerControl, DisabledIntegrationMakesNoLibraryCall) {
    install.addLibrary();
    start(virtualHereXml("<Enabled>false</Enabled>"));
    capture.clear();
    // The earlier error proves that the disabled call clears the last error rather than leaving
    // it.
    VHSupport::setLastError(9, "earlier");
    EXPECT_FALSE(VHSupport::startVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_FALSE(VHSupport::stopVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorText(), "");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"CC: VHSupport::startVHServer: VirtualHere not enabled",
                                        "CC: VHSupport::stopVHServer: VirtualHere not enabled"}));
    // With the integration disabled the library is never called, so no journal file is made.
    EXPECT_FALSE(fileExists(install.journal()));
}

namespace {

struct LibraryFailure {
    const char* label;
    // The operation also selects the library variant built without that symbol when missing is
    // true.
    const char* failing; // the operation that fails (MORVIK_SIM_VHLIB_FAIL) or is missing
    bool missing;
    bool start; // startVHServer, else stopVHServer
    int code;
    const char* line;
};

void PrintTo(const LibraryFailure& c, std::ostream* out) {
    *out << c.label;
}

const LibraryFailure libraryFailures[] = {
    {"StartFails", "vhsStart", false, true, 16, "DD: VHSupport: Can't start VirtualHere server"},
    {"StopFails", "vhsStop", false, false, 15, "DD: VHSupport: Can't stop VirtualHere server"},
    {"StartMissing", "vhsStart", true, true, 16, "EE: Can't find symbol: vhsStart"},
    {"StopMissing", "vhsStop", true, false, 15, "EE: Can't find symbol: vhsStop"},
};

class LibraryFailureCode : public ServerControl,
                           public ::testing::WithParamInterface<LibraryFailure> {};

} // namespace

TEST_P(LibraryFailureCode, GivesTheErrorTablesCodeAndText) {
    const LibraryFailure& c = GetParam();
    if (!c.missing)
        ::setenv("MORVIK_SIM_VHLIB_FAIL", c.failing, 1);
    // A missing operation uses a library variant without the symbol, and a failing one uses the
    // staged library with the forced failure.
    startWith(c.missing ? libraryVariant(c.failing) : stagedLibrary());
    writeConfig();
    capture.clear();
    EXPECT_FALSE(c.start ? VHSupport::startVHServer() : VHSupport::stopVHServer());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), c.code);
    EXPECT_EQ(VHSupport::vhLastErrorText(), c.start ? startFailed : stopFailed);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    // A forced failure journals the one failing call. A missing symbol journals nothing, since the
    // call is never made.
    EXPECT_EQ(operationsSinceStart(),
              c.missing ? std::vector<std::string>{} : std::vector<std::string>{c.failing});
    EXPECT_FALSE(VHSupport::isVHServerRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryFailureCode, ::testing::ValuesIn(libraryFailures),
                         [](const auto& info) { return std::string(info.param.label); });
