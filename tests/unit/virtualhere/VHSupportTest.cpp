#include "VHSupportFixture.h"

#include "config/EntryRegistry.h"
#include "config/SystemEntries.h"

#include "platform/process/HiddenLaunch.h"

#include <Poco/SharedLibrary.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace zon;

namespace {

using vhtest::virtualHereXml;

class SupportStart : public vhtest::SupportFixture {
protected:
    void expectDisabled(int code, const std::string& text) {
        EXPECT_FALSE(VHSupport::vhEnabled);
        EXPECT_EQ(VHSupport::vhLastErrorCode(), code);
        EXPECT_EQ(VHSupport::vhLastErrorText(), text);
        EXPECT_EQ(VHSupport::vhStateName(), "unknown");
    }
};

} // namespace

// Both library copies are present, and the loaded one is the copy in ../bin.
TEST_F(SupportStart, EnabledWithTheLibraryInTheProductsFolderAndTheServerStopped) {
    install.addLibrary();
    install.addLibrary(true);
    install.addServer();
    start();
    EXPECT_TRUE(VHSupport::vhEnabled);
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_EQ(VHSupport::vhState, VHSupport::VHStateStopped);
    EXPECT_EQ(VHSupport::vhLibVersion(), "4.7.1-sim");
    EXPECT_TRUE(
        capture.has("II: Loaded library: ../bin/libVirtualHereServer.dll, version 4.7.1-sim"));
    EXPECT_TRUE(capture.has("DD: VHSupport: VH server installation ok, stopped"));
    EXPECT_TRUE(capture.has("TT: VHSupport: Initialized"));
    EXPECT_NE(VHSupport::vhcExecFn(), nullptr);

    const auto journal = readJournal(install.journal());
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0], std::vector<std::string>{"vhLibraryVersion"});
    EXPECT_EQ(journal[1], (std::vector<std::string>{"zonLibLoggerInit", "8"}));
    // vhsInit receives the server executable, the config path and the log path, all in the program
    // folder.
    EXPECT_EQ(journal[2],
              (std::vector<std::string>{"vhsInit", server(), install.programDir() + "vhserver.cnf",
                                        install.programDir() + "vhserver.log"}));

    // Only the first start acts, whatever its mode.
    capture.clear();
    // A second init does nothing, even in another mode: no journal line and no log line.
    VHSupport::init(VHSupport::VHClientMode, install.programDir());
    EXPECT_TRUE(VHSupport::vhEnabled);
    EXPECT_EQ(journal.size(), readJournal(install.journal()).size());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SupportStart, LibraryOnlyInTheProgramFolderIsLoadedFromDotSlash) {
    ::setenv("MORVIK_SIM_VHLIB_VERSION", "9.9", 1);
    install.addLibrary(true);
    install.addServer();
    start();
    EXPECT_TRUE(VHSupport::vhEnabled);
    EXPECT_EQ(VHSupport::vhLibraryPath(), "./libVirtualHereServer.dll");
    EXPECT_TRUE(capture.has("II: Loaded library: ./libVirtualHereServer.dll, version 9.9"));
}

TEST_F(SupportStart, RunningServerGivesStateRunning) {
    install.addLibrary();
    install.addServer();
    std::uint32_t pid = 0;
    // The server is launched before init, so init finds it already running.
    ASSERT_TRUE(platform::launchDetached(server(), {"-c", "x.cnf"}, install.programDir(), &pid));
    start();
    EXPECT_EQ(VHSupport::vhState, VHSupport::VHStateRunning);
    EXPECT_EQ(VHSupport::vhStateName(), "running");
    EXPECT_TRUE(capture.has("DD: VHSupport: VH server installation ok, running"));
    // Started by an earlier process, it is stopped all the same.
    auto stop = VHSupport::findOperation<VHsStopFn>(VH_OP_SERVER_STOP);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop());
    EXPECT_FALSE(VHSupport::isVHServerRunning());
}

TEST_F(SupportStart, DisabledByConfigurationNeverLoadsTheLibrary) {
    install.addLibrary();
    install.addServer();
    start(virtualHereXml("<Enabled>false</Enabled>"));
    expectDisabled(1, "VirtualHere integration is not enabled");
    EXPECT_TRUE(capture.has("DD: VHSupport: VirtualHere integration is not enabled"));
    EXPECT_FALSE(VHSupport::vhLibrary().isLoaded());
    EXPECT_FALSE(fileExists(install.journal()));
    // The version text is a fixed marker while the library is not loaded.
    EXPECT_EQ(VHSupport::vhLibVersion(), "LIB_NOT_LOADED");
}

TEST_F(SupportStart, RegistersTheIntegrationsEntriesInOrder) {
    install.addLibrary();
    install.addServer();
    start(virtualHereXml("<ServerName>desk</ServerName>"));
    std::vector<std::string> keys;
    // Only the keys with this prefix are kept, in the order the registry holds them.
    for (const ConfigEntry* entry : entryRegistry())
        if (entry->key().rfind("Client.VirtualHere.", 0) == 0)
            keys.push_back(entry->key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "Client.VirtualHere.Enabled", "Client.VirtualHere.AllowGuestConnections",
                        "Client.VirtualHere.Debug.Enabled", "Client.VirtualHere.ServerName",
                        "Client.VirtualHere.InstallService", "Client.VirtualHere.CreateServerLog",
                        "Client.VirtualHere.ClientPort", "Client.VirtualHere.ServerPort"}));
    EXPECT_EQ(vhServerNameEntry.getValue(), "desk");
}

TEST_F(SupportStart, NoServerLogWhenTheConfigurationSaysSo) {
    install.addLibrary();
    install.addServer();
    // With the server log turned off, vhsInit gets an empty log path and vhServerLogPath is empty
    // too.
    start(virtualHereXml("<CreateServerLog>false</CreateServerLog>"));
    EXPECT_TRUE(VHSupport::vhEnabled);
    const auto journal = readJournal(install.journal());
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2], (std::vector<std::string>{"vhsInit", server(),
                                                    install.programDir() + "vhserver.cnf", ""}));
    EXPECT_EQ(VHSupport::vhServerLogPath(), "");
}

TEST_F(SupportStart, NoLibraryDisablesWithCode1) {
    install.addServer();
    start();
    expectDisabled(1, "VirtualHere USB module not found");
    EXPECT_TRUE(capture.has(
        "II: USB Forwarding disabled.  Server USB Module is required to enable this feature."));
    EXPECT_TRUE(capture.has("DD: VHSupport: VirtualHere USB module not found"));
}

TEST_F(SupportStart, FileThatIsNoLibraryGivesTheLoadErrorLine) {
    // A file that is not a library fails at load time. The end of the error line is the loader's
    // own message, so only its start is matched.
    install.write("morvik/libVirtualHereServer.dll", "not a library");
    install.addServer();
    start();
    expectDisabled(1, "VirtualHere USB module not found");
    EXPECT_TRUE(capture.contains("EE: Library load error: ./libVirtualHereServer.dll: Cannot load "
                                 "library: ./libVirtualHereServer.dll: "))
        << ::testing::PrintToString(capture.lines());
}

TEST_F(SupportStart, LibraryRefusingToStartItsServerSideDisables) {
    ::setenv("MORVIK_SIM_VHLIB_FAIL", "vhsInit", 1);
    install.addLibrary();
    install.addServer();
    start();
    expectDisabled(1, "VirtualHere USB module not found");
    EXPECT_TRUE(capture.has("EE: VHSupport: vhsInit failed"));
    // The load stopped there: vhcExec was not fetched.
    EXPECT_EQ(VHSupport::vhcExecFn(), nullptr);
}

TEST_F(SupportStart, ServerExecutableMissingOrNotExecutableDisablesWithCode4) {
    install.addLibrary();
    // The write does not set the execute bit, so the file exists but cannot be run.
    install.write("morvik/qxvhwin64.exe", "#!/bin/sh\n"); // no execute bit
    // The prefix replaces "VHSupport" in the support's log lines, as the three expected lines
    // show.
    VHSupport::setMessagePrefix("morvik");
    start();
    expectDisabled(4, "Can't find or execute '" + server() + "'");
    EXPECT_TRUE(capture.has("DD: morvik: Can't find or execute '" + server() + "'"));
    EXPECT_TRUE(capture.has("EE: morvik: VirtualHere server '" + server() + "' not executable"));
    EXPECT_TRUE(capture.has("EE: morvik: Disabling VirtualHere integration"));
    // The library was loaded and its server side started before the check.
    EXPECT_EQ(journalOperations().back(), "vhsInit");
    EXPECT_TRUE(VHSupport::vhLibrary().isLoaded());
}

TEST_F(SupportStart, CheckOfTheServerExecutable) {
    // Without the server the check fails with code 4. After addServer it passes and clears both
    // the code and the text.
    EXPECT_FALSE(VHSupport::checkVHExecutable(VHSupport::VHServerMode));
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 4);
    install.addServer();
    EXPECT_TRUE(VHSupport::checkVHExecutable(VHSupport::VHServerMode));
    EXPECT_EQ(VHSupport::vhLastError().code, 0);
    EXPECT_EQ(VHSupport::vhLastError().text, "");
}

TEST_F(SupportStart, LibraryLinesArriveAtTheirLevels) {
    ::setenv("MORVIK_SIM_VHLIB_LOG_LINES", "1", 1);
    install.addLibrary();
    install.addServer();
    start();
    std::vector<std::string> libraryLines;
    for (const auto& line : capture.lines())
        if (line.find("libVirtualHereServer: ") != std::string::npos)
            libraryLines.push_back(line);
    EXPECT_EQ(
        libraryLines,
        (std::vector<std::string>{
            "TT: libVirtualHereServer: trace line", "DD: libVirtualHereServer: debug line",
            "II: libVirtualHereServer: information line", "NN: libVirtualHereServer: notice line",
            "WW: libVirtualHereServer: warning line", "EE: libVirtualHereServer: error line",
            "CC: libVirtualHereServer: critical line", "FF: libVirtualHereServer: fatal line"}));
}

TEST_F(SupportStart, ServerStartsAndStopsThroughTheLibrary) {
    install.addLibrary();
    install.addServer();
    start();
    ASSERT_TRUE(VHSupport::vhEnabled);
    EXPECT_FALSE(VHSupport::isVHServerRunning());
    auto startServer = VHSupport::findOperation<VHsStartFn>(VH_OP_SERVER_START);
    auto stopServer = VHSupport::findOperation<VHsStopFn>(VH_OP_SERVER_STOP);
    ASSERT_TRUE(startServer && stopServer);

    ASSERT_TRUE(startServer());
    EXPECT_TRUE(VHSupport::isVHServerRunning());
    const std::string log = install.programDir() + "vhserver.log";
    EXPECT_TRUE(
        waitFor([&] { return readFile(log).find(": started, pid ") != std::string::npos; }));
    EXPECT_NE(readFile(log).find(", config " + install.programDir() + "vhserver.cnf\n"),
              std::string::npos);

    EXPECT_TRUE(stopServer());
    EXPECT_FALSE(VHSupport::isVHServerRunning());
    EXPECT_TRUE(waitFor([&] { return readFile(log).find("terminated\n") != std::string::npos; }));
    // None left: stopping again still succeeds.
    EXPECT_TRUE(stopServer());
}

TEST_F(SupportStart, ForcedFailuresOfStartAndStop) {
    ::setenv("MORVIK_SIM_VHLIB_FAIL", "vhsStart,vhsStop", 1);
    install.addLibrary();
    install.addServer();
    start();
    // Both symbols exist, so the pointers are not null, and the forced failures make each call
    // return false.
    EXPECT_FALSE(VHSupport::findOperation<VHsStartFn>(VH_OP_SERVER_START)());
    EXPECT_FALSE(VHSupport::findOperation<VHsStopFn>(VH_OP_SERVER_STOP)());
    EXPECT_FALSE(VHSupport::isVHServerRunning());
    EXPECT_EQ(journalOperations().back(), "vhsStop");
}

TEST_F(SupportStart, InitOfTheServerSideNeedsTheIntegration) {
    install.addLibrary();
    install.addServer();
    // initVHServer before init is refused, logs a critical line, clears the earlier error and
    // never touches the library.
    VHSupport::setLastError(9, "earlier");
    EXPECT_FALSE(VHSupport::initVHServer());
    EXPECT_TRUE(capture.has("CC: VHSupport::initVHServer: VirtualHere not enabled"));
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_FALSE(fileExists(install.journal()));
}

TEST_F(SupportStart, RunningCheckClearsTheLastError) {
    // isVHServerRunning resets the last error even when no server is running.
    VHSupport::setLastError(4, "earlier");
    EXPECT_FALSE(VHSupport::isVHServerRunning());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_EQ(VHSupport::vhLastErrorText(), "");
}

class MissingOperation : public SupportStart, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingOperation, DisablesWithCantFindSymbol) {
    // The variant lacks only the named symbol. Any one of the four missing disables the
    // integration with code 1.
    install.addLibrary(false, libraryVariant(GetParam()));
    install.addServer();
    start();
    expectDisabled(1, "VirtualHere USB module not found");
    EXPECT_TRUE(capture.has(std::string("EE: Can't find symbol: ") + GetParam()));
    // The library stays loaded as far as it got.
    EXPECT_TRUE(VHSupport::vhLibrary().isLoaded());
}

// A library without vhcExec has its server side started and still disables the integration.
INSTANTIATE_TEST_SUITE_P(AtStartUp, MissingOperation,
                         ::testing::Values("vhLibraryVersion", "zonLibLoggerInit", "vhsInit",
                                           "vhcExec"));

TEST_F(SupportStart, MissingVhcExecIsFoundAfterVhsInitRan) {
    install.addLibrary(false, libraryVariant("vhcExec"));
    install.addServer();
    start();
    // vhcExec is looked up only after vhsInit ran, so the journal holds all three start-up calls
    // even though the integration ends up disabled.
    EXPECT_EQ(journalOperations(),
              (std::vector<std::string>{"vhLibraryVersion", "zonLibLoggerInit", "vhsInit"}));
}

TEST_F(SupportStart, OperationsUsedLaterAreLookedUpOnEachCall) {
    // Each variant lacks only the named operation but keeps vhcExec, so start-up can succeed with
    // it.
    for (const char* operation : {"vhsStart", "vhsStop", "vhcInit"}) {
        SCOPED_TRACE(operation);
        Poco::SharedLibrary variant(libraryVariant(operation));
        EXPECT_FALSE(variant.hasSymbol(operation));
        EXPECT_TRUE(variant.hasSymbol("vhcExec"));
    }
    install.addLibrary(false, libraryVariant("vhsStart"));
    install.addServer();
    start();
    EXPECT_TRUE(VHSupport::vhEnabled);
    // The missing operation is found missing only when it is looked up, which logs the EE line,
    // while other operations still resolve.
    EXPECT_EQ(VHSupport::findOperation(VH_OP_SERVER_START), nullptr);
    EXPECT_TRUE(capture.has("EE: Can't find symbol: vhsStart"));
    EXPECT_NE(VHSupport::findOperation(VH_OP_SERVER_STOP), nullptr);
}

TEST(VHSupportState, StateNames) {
    // The state value is a plain int, and any value outside 0 to 4, such as 5 or -1, gets
    // "UNDEFINED STATE".
    const std::pair<int, const char*> cases[] = {
        {0, "unknown"}, {1, "service stopped"}, {2, "service running"}, {3, "stopped"},
        {4, "running"}, {5, "UNDEFINED STATE"}, {-1, "UNDEFINED STATE"}};
    for (const auto& [state, name] : cases) {
        VHSupport::vhState = state;
        EXPECT_EQ(VHSupport::vhStateName(), name);
    }
}

TEST(VHSupportState, ConcurrentLastErrorStaysConsistent) {
    // One thread sets and clears the last error while another reads it, as the main thread's
    // server stop and the daemon thread's running check do.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const auto error = VHSupport::vhLastError();
            // A read is consistent when code 0 comes with empty text, or when the text is "failure
            // " followed by the same code. A mixed pair counts as torn.
            const bool consistent = error.code == 0
                                        ? error.text.empty()
                                        : error.text == "failure " + std::to_string(error.code);
            if (!consistent)
                ++torn;
            // These reads are made only to run them at the same time as the writer's updates.
            VHSupport::vhLastErrorText();
            VHSupport::vhMessagePrefix();
        }
    });
    // Every third value is cleared right after it is set, and the prefix changes every 1000
    // rounds: "VHSupport" at 1000, "morvik" at 2000, and so on.
    for (int i = 1; i <= 20000; ++i) {
        VHSupport::setLastError(i, "failure " + std::to_string(i));
        if (i % 3 == 0)
            VHSupport::clearLastError();
        if (i % 1000 == 0)
            VHSupport::setMessagePrefix(i % 2000 == 0 ? "morvik" : "VHSupport");
    }
    done = true;
    reader.join();
    // Every error the reader saw matched its own text.
    EXPECT_EQ(torn, 0);
}
