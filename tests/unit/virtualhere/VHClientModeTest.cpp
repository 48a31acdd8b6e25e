// The support started in client mode over the stand-in library and the stand-in client, and the
// client operations on their own.
#include "common/virtualhere/VHClientMode.h"
#include "common/virtualhere/VHProgramDir.h"
#include "common/virtualhere/VHSupport.h"
#include "runtime/ZonProcess.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace testsupport;
using namespace zon;

namespace {

using Journal = std::vector<std::vector<std::string>>;

// A temporary installation entered as the program folder, with the library in the product's
// folder, for the support started in client mode inside this process.
class ClientStart : public ::testing::Test {
protected:
    // The program folder is set before the support starts. The journal variable makes the test
    // library record each call it receives, one line per call with the operation name first, and
    // the lifetime keeps a started client alive for the whole test.
    void SetUp() override {
        vhProgramDir = install.programDir();
        ::setenv("MORVIK_SIM_VHLIB_JOURNAL", install.journal().c_str(), 1);
        ::setenv("MORVIK_SIM_CLIENT_LIFETIME", "60", 1);
    }

    // The configuration is made before VHSupport::init runs, since settings such as
    // CreateClientLog decide the paths it hands to vhcInit.
    void start(const std::string& xml = "<config/>") {
        config = std::make_unique<ConfigFixture>(xml);
        VHSupport::init(VHSupport::VHClientMode, install.programDir());
    }
    std::string client() const { return install.programDir() + "vhui64.exe"; }
    // Builds a log line as the support writes it, e.g. prefixed("DD", "Initialized") gives "DD:
    // VHSupport: Initialized".
    std::string prefixed(const std::string& level, const std::string& text) const {
        return level + ": VHSupport: " + text;
    }
    // The stand-in client runs in the installation until the test ends.
    void runClient() {
        running = std::make_unique<BackgroundProgram>(client(), std::vector<std::string>{});
        // Waits until the client shows as running, so the start-up that follows finds it and asks
        // it for its state.
        ASSERT_TRUE(waitFor([&] { return isProgramRunning(client()); }));
    }
    void logAt(const std::string& level) {
        // The old logger is released before the new one is made, so the two never exist at once.
        logger.reset();
        logger = std::make_unique<LoggerAt>(level);
    }
    // Keeps only the first field of each journal line, the operation's name, in call order.
    std::vector<std::string> journalOperations() const {
        std::vector<std::string> operations;
        for (const auto& line : readJournal(install.journal()))
            operations.push_back(line.at(0));
        return operations;
    }
    // Returns the first vhcInit line with its arguments (client path, configuration file, log
    // path), or an empty vector when vhcInit was never called.
    std::vector<std::string> clientInitLine() const {
        for (const auto& line : readJournal(install.journal()))
            if (line.at(0) == "vhcInit")
                return line;
        return {};
    }

    ProcessScope scope;
    Installation install;
    // Declared after install because it enters install's program folder while being built, and
    // members are built in declaration order.
    WorkingDirectory entered{install.programDir()};
    std::unique_ptr<ConfigFixture> config;
    // Trace level by default, so the TT lines the tests look for reach the capture.
    std::unique_ptr<LoggerAt> logger = std::make_unique<LoggerAt>("trace");
    LogCapture capture;
    // As the last member it is destroyed first, so a running client ends before the other members
    // are torn down.
    std::unique_ptr<BackgroundProgram> running;
};

} // namespace

// --- Installed as a service: the service's answers decide.

// Each case prints as its label, which names the test in the test runner.
struct ServiceCase {
    const char* label;
    // Value given to the service-running variable, "1" or "0".
    const char* running;
    // The vhState the start-up is expected to settle on.
    int state;
    // Text that ends the "VH client installation ok, " line.
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const ServiceCase& c) {
        return out << c.label;
    }
};

class ClientService : public ClientStart, public ::testing::WithParamInterface<ServiceCase> {};

// With the service installed, the state comes from the service queries, and the start-up ends with
// error code 0.
TEST_P(ClientService, StateFromTheService) {
    ::setenv("MORVIK_SIM_VHLIB_SERVICE_INSTALLED", "1", 1);
    ::setenv("MORVIK_SIM_VHLIB_SERVICE_RUNNING", GetParam().running, 1);
    install.addLibrary();
    install.addClient();
    start();
    EXPECT_TRUE(VHSupport::vhEnabled);
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_EQ(VHSupport::vhState, GetParam().state);
    EXPECT_TRUE(
        capture.has(prefixed("DD", std::string("VH client installation ok, ") + GetParam().name)));
    EXPECT_TRUE(capture.has(prefixed("TT", "Initialized")));
    // vhcExec is resolved even though the start-up does not call it on this path.
    EXPECT_NE(VHSupport::vhcExecFn(), nullptr);
    // The client process is not asked.
    EXPECT_EQ(journalOperations(),
              (std::vector<std::string>{"vhLibraryVersion", "zonLibLoggerInit", "vhcInit",
                                        "vhcServiceInstalled", "vhcServiceRunning"}));
}

INSTANTIATE_TEST_SUITE_P(
    AtStartUp, ClientService,
    ::testing::Values(
        ServiceCase{"Running", "1", VHSupport::VHStateServiceRunning, "service running"},
        ServiceCase{"Stopped", "0", VHSupport::VHStateServiceStopped, "service stopped"}));

// --- Not installed as a service: the client process and its answer to "GET CLIENT STATE".

struct ProcessCase {
    const char* label;
    // Whether the client process is started before the support.
    bool clientRuns;
    const char* reply; // null: the library gives no reply
    // Makes the library's vhcExec fail.
    bool commandFails;
    // Expected vhState; the expected installation line reads running only for 4.
    int state;
    int errorCode;        // left by the start-up's reading of the reply
    const char* server;   // vhConnectedServerName afterwards
    const char* line;     // a debug line expected, "" for none
    bool lineNamesClient; // the client's path follows the line
    friend std::ostream& operator<<(std::ostream& out, const ProcessCase& c) {
        return out << c.label;
    }
};

class ClientProcess : public ClientStart, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(ClientProcess, StateFromTheClientsAnswer) {
    const ProcessCase& c = GetParam();
    if (c.reply != nullptr)
        ::setenv("MORVIK_SIM_VHLIB_CLIENT_STATE", c.reply, 1);
    if (c.commandFails)
        ::setenv("MORVIK_SIM_VHLIB_FAIL", "vhcExec", 1);
    install.addLibrary();
    install.addClient();
    if (c.clientRuns)
        runClient();
    start();
    EXPECT_TRUE(VHSupport::vhEnabled);
    EXPECT_EQ(VHSupport::vhState, c.state);
    EXPECT_EQ(VHSupport::vhLastErrorCode(), c.errorCode);
    EXPECT_EQ(VHSupport::vhConnectedServerName(), c.server);
    const std::string line = c.line;
    if (!line.empty()) {
        const std::string expected = c.lineNamesClient ? line + client() : line;
        EXPECT_TRUE(capture.has(prefixed("DD", expected)))
            << ::testing::PrintToString(capture.lines());
    }
    // The installation line is expected in every case, whichever way the state was decided.
    EXPECT_TRUE(capture.has(prefixed("DD", "VH client installation ok, " +
                                               std::string(c.state == 4 ? "running" : "stopped"))));
    const auto operations = journalOperations();
    const bool asked =
        std::find(operations.begin(), operations.end(), "vhcExec") != operations.end();
    // vhcExec appears in the journal exactly when the client runs, so a client that is not running
    // is never asked.
    EXPECT_EQ(asked, c.clientRuns);
}

// Traced from the cases: a reply read as XML that contains state gives state 4, and without a
// hostname leaves code 10. "<other/>" also leaves 10 but keeps state 3. Plain text, no reply, a
// failing command or an absent client keep state 3 with code 0, and only a connection's hostname
// fills the server name.
INSTANTIATE_TEST_SUITE_P(
    AtStartUp, ClientProcess,
    ::testing::Values(ProcessCase{"ConnectedState", true,
                                  "<clientstate><connection hostname=\"desk\"/></clientstate>",
                                  false, 4, 0, "desk", "", false},
                      // "state" anywhere in an XML reply is enough, even without a connection.
                      ProcessCase{"StateWithoutConnection", true, "<state/>", false, 4, 10, "", "",
                                  false},
                      // Malformed XML: no connection found, and the start-up goes on.
                      ProcessCase{"MalformedState", true, "<state", false, 4, 10, "", "", false},
                      ProcessCase{"XmlWithoutState", true, "<other/>", false, 3, 10, "", "", false},
                      // The command succeeded, but the reply is no XML.
                      ProcessCase{"NoXml", true, "state: connected", false, 3, 0, "", "", false},
                      ProcessCase{"NoReply", true, nullptr, false, 3, 0, "", "", false},
                      ProcessCase{"CommandFails", true, "<state/>", true, 3, 0, "",
                                  "VH client not responding, ", false},
                      ProcessCase{"ClientNotRunning", false, "<state/>", false, 3, 0, "",
                                  "VH client not running: ", true}));

// --- Start-ups that end with the integration disabled.

class ClientExecutable : public ClientStart, public ::testing::WithParamInterface<bool> {};

// Both variants, no client file at all (false) or one without the execute bit (true), end with
// code 4, the state name unknown and vhcInit as the last library call.
TEST_P(ClientExecutable, MissingOrNotExecutableDisablesWithCode4) {
    install.addLibrary();
    if (GetParam())
        install.write("morvik/vhui64.exe", "#!/bin/sh\n"); // no execute bit
    // The prefix set here replaces VHSupport in the expected lines below.
    VHSupport::setMessagePrefix("morvik");
    start();
    EXPECT_FALSE(VHSupport::vhEnabled);
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 4);
    EXPECT_EQ(VHSupport::vhLastErrorText(), "Can't find or execute '" + client() + "'");
    EXPECT_EQ(VHSupport::vhStateName(), "unknown");
    EXPECT_TRUE(capture.has("DD: morvik: Can't find or execute '" + client() + "'"));
    EXPECT_TRUE(capture.has("EE: morvik: VirtualHere client '" + client() + "' not executable"));
    EXPECT_TRUE(capture.has("EE: morvik: Disabling VirtualHere integration"));
    EXPECT_EQ(journalOperations().back(), "vhcInit");
}

INSTANTIATE_TEST_SUITE_P(AtStartUp, ClientExecutable, ::testing::Bool());

struct LoadCase {
    const char* label;
    const char* without; // the library variant without this operation, "" for the whole one
    const char* fail;    // MORVIK_SIM_VHLIB_FAIL
    const char* line;
    // The exact journal, showing how far the start-up got before failing.
    std::vector<std::string> operations;
    friend std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.label; }
};

class ClientLoad : public ClientStart, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ClientLoad, FailureDisablesWithCode1) {
    const LoadCase& c = GetParam();
    ::setenv("MORVIK_SIM_VHLIB_FAIL", c.fail, 1);
    // An empty without picks the complete staged library, otherwise the variant lacking that one
    // symbol.
    install.addLibrary(false, *c.without ? libraryVariant(c.without) : stagedLibrary());
    install.addClient();
    start();
    EXPECT_FALSE(VHSupport::vhEnabled);
    // Each of the three failures, a missing symbol or a refusing vhcInit, ends with the same code
    // 1 and text.
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 1);
    EXPECT_EQ(VHSupport::vhLastErrorText(), "VirtualHere USB module not found");
    EXPECT_EQ(VHSupport::vhStateName(), "unknown");
    EXPECT_TRUE(capture.has(c.line));
    EXPECT_TRUE(capture.has(prefixed("DD", "VirtualHere USB module not found")));
    EXPECT_EQ(journalOperations(), c.operations);
}

INSTANTIATE_TEST_SUITE_P(AtStartUp, ClientLoad,
                         ::testing::Values(
                             // vhcExec is missed only after the client side was started.
                             LoadCase{"WithoutVhcExec",
                                      "vhcExec",
                                      "",
                                      "EE: Can't find symbol: vhcExec",
                                      {"vhLibraryVersion", "zonLibLoggerInit", "vhcInit"}},
                             LoadCase{"WithoutVhcInit",
                                      "vhcInit",
                                      "",
                                      "EE: Can't find symbol: vhcInit",
                                      {"vhLibraryVersion", "zonLibLoggerInit"}},
                             LoadCase{"VhcInitRefuses",
                                      "",
                                      "vhcInit",
                                      "EE: VHSupport: vhcInit failed",
                                      {"vhLibraryVersion", "zonLibLoggerInit", "vhcInit"}}));

// --- The three paths handed to vhcInit.

struct PathCase {
    const char* label;
    const char* xml;
    bool logFolder;       // <root>/log/ exists
    bool clientInProduct; // an executable vhui64.exe in <root>/bin/
    const char* client;   // below the root
    const char* log;      // below the root, "" for none
    friend std::ostream& operator<<(std::ostream& out, const PathCase& c) { return out << c.label; }
};

class ClientPaths : public ClientStart, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ClientPaths, HandedToVhcInit) {
    const PathCase& c = GetParam();
    install.addLibrary();
    install.addClient();
    // addClient(true) places an executable client in the product's bin folder, which is then
    // handed to vhcInit in place of the program folder's.
    if (c.clientInProduct)
        install.addClient(true);
    else
        install.write("bin/vhui64.exe", "#!/bin/sh\n"); // not executable: not taken
    // Writing a file creates the log folder, and its existence moves the client log there.
    if (c.logFolder)
        install.write("log/keep", "");
    start(c.xml);
    ASSERT_TRUE(VHSupport::vhEnabled);
    // An empty expected log means vhcInit receives an empty path and vhClientLogPath reports it.
    const std::string log = *c.log ? install.root() + c.log : "";
    EXPECT_EQ(clientInitLine(),
              (std::vector<std::string>{"vhcInit", install.root() + c.client,
                                        install.programDir() + "vhclient.cnf", log}));
    EXPECT_EQ(VHSupport::vhClientLogPath(), log);
    EXPECT_EQ(VHSupport::vhClientUiPath(), install.root() + c.client);
}

// The log goes to the log folder when it exists and to the program folder otherwise.
// CreateClientLog false empties the path even with the log folder present. In every case the
// configuration file is vhclient.cnf in the program folder.
INSTANTIATE_TEST_SUITE_P(
    AtStartUp, ClientPaths,
    ::testing::Values(PathCase{"LogInTheProgramFolder", "<config/>", false, false,
                               "morvik/vhui64.exe", "morvik/vhclient.log"},
                      PathCase{"LogInTheLogFolder", "<config/>", true, false, "morvik/vhui64.exe",
                               "log/vhclient.log"},
                      PathCase{
                          "NoLog",
                          "<config><Client><VirtualHere><CreateClientLog>false</CreateClientLog>"
                          "</VirtualHere></Client></config>",
                          true, false, "morvik/vhui64.exe", ""},
                      PathCase{"ClientInTheProductsFolder", "<config/>", false, true,
                               "bin/vhui64.exe", "morvik/vhclient.log"}));

// --- Client commands after the start-up.

TEST_F(ClientStart, CommandsRunThroughVhcExec) {
    install.addLibrary();
    install.addClient();
    start();
    ASSERT_TRUE(VHSupport::vhEnabled);

    // No reply from the library: empty, and success.
    std::string reply = "old";
    // A stale code 7 shows that a successful command resets the code to 0.
    VHSupport::setLastError(7, "earlier");
    // The third argument is recorded by the library as the text "1".
    EXPECT_TRUE(VHSupport::sendVHClientCommand("LIST", reply, 1));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_EQ(readJournal(install.journal()).back(),
              (std::vector<std::string>{"vhcExec", "LIST", "1"}));
    EXPECT_TRUE(capture.has(prefixed("TT", "Running VirtualHere client command LIST")));
    // The reply follows the comma, and here it is empty.
    EXPECT_TRUE(capture.has(prefixed("TT", "VirtualHere command LIST, ")));

    // The library's reply, copied.
    ::setenv("MORVIK_SIM_VHLIB_CLIENT_STATE", "<state/>", 1);
    // Sends GET CLIENT STATE and reads the reply, which leaves code 10, as for a reply with state
    // but no connection.
    EXPECT_TRUE(VHSupport::queryVHClientStatus(reply));
    EXPECT_EQ(reply, "<state/>");
    EXPECT_TRUE(capture.has(prefixed("TT", "VirtualHere command GET CLIENT STATE, <state/>")));
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 10);

    // A failing command: false, the reply emptied, its line at debug level.
    logAt("debug");
    capture.clear();
    ::setenv("MORVIK_SIM_VHLIB_FAIL", "vhcExec", 1);
    EXPECT_FALSE(VHSupport::sendVHClientCommand("LIST", reply, 0));
    EXPECT_EQ(reply, "");
    // The code 10 left by the query is back to 0 even though this command fails.
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{prefixed("DD", "Failed VirtualHere client command LIST")});
    // The query fails as well, since the command it sends still fails.
    EXPECT_FALSE(VHSupport::queryVHClientStatus(reply));
}

// The support is never started here, so each operation refuses with one CC line naming itself and
// the library is never called.
TEST_F(ClientStart, OperationsNeedTheIntegration) {
    install.addLibrary();
    std::string text;
    const std::pair<const char*, std::function<bool()>> operations[] = {
        {"initVHClient", [] { return VHSupport::initVHClient(); }},
        {"isInstalled", [] { return VHSupport::isInstalled(); }},
        {"isRunning", [] { return VHSupport::isRunning(); }},
        {"sendVHClientCommand", [&] { return VHSupport::sendVHClientCommand("LIST", text, 0); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        capture.clear();
        EXPECT_FALSE(operation());
        EXPECT_EQ(capture.lines(), std::vector<std::string>{std::string("CC: VHSupport::") + name +
                                                            ": VirtualHere not enabled"});
    }
    // Enabled, but without the library's vhcExec.
    VHSupport::vhEnabled = true;
    capture.clear();
    EXPECT_FALSE(VHSupport::sendVHClientCommand("LIST", text, 0));
    EXPECT_TRUE(capture.has("CC: VHSupport::sendVHClientCommand: VirtualHere not enabled"));
    // Restored, so the query below sees the integration off.
    VHSupport::vhEnabled = false;

    capture.clear();
    // The query refuses differently: it sets code 1 with its own text and logs that text at error
    // level.
    EXPECT_FALSE(VHSupport::queryVHClientStatus(text));
    const std::string refusal =
        "Can't query VH client status, VirtualHere integration is not enabled";
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 1);
    EXPECT_EQ(VHSupport::vhLastErrorText(), refusal);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{prefixed("EE", refusal)});
    // No journal file exists, confirming no library call happened.
    EXPECT_FALSE(fileExists(install.journal()));
}

// --- Reading a reply.

TEST(ClientState, ParseReplies) {
    struct Case {
        const char* reply;
        bool found;
        const char* server;
        int code; // the last error was 5 "earlier" before; its text stays
    };
    // The first connection with a non-empty hostname wins, in document order, so an outer element
    // beats its inner one. A reply not starting with '<', even by one leading space, is not read
    // as XML and leaves code 5. One that starts with '<' but yields no hostname, malformed XML
    // included, sets code 10.
    const Case cases[] = {
        {"<client><connection hostname=\"\"/><connection hostname=\"desk\"/></client>", true,
         "desk", 5},
        {"<c><connection/><connection port=\"1\"/><connection hostname=\"a\"/></c>", true, "a", 5},
        {"<connection hostname=\"outer\"><connection hostname=\"inner\"/></connection>", true,
         "outer", 5},
        // After a found name: each reading empties it first.
        {"state", false, "", 5},
        {"", false, "", 5},
        {" <c><connection hostname=\"a\"/></c>", false, "", 5},
        {"<connection hostname=\"a\"/>", true, "a", 5},
        {"<x state='1'/>", false, "", 10},
        {"<a", false, "", 10},
        {"<c><connection hostname=\"a\"></c>", false, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Reset before each case so a changed code shows, and the text is checked to stay
        // "earlier" even when the code moves to 10.
        VHSupport::setLastError(5, "earlier");
        EXPECT_EQ(VHSupport::parseVHClientState(c.reply), c.found);
        EXPECT_EQ(VHSupport::vhConnectedServerName(), c.server);
        EXPECT_EQ(VHSupport::vhLastErrorCode(), c.code);
        EXPECT_EQ(VHSupport::vhLastErrorText(), "earlier");
    }
}

// --- The stand-in client itself.

// Whether the process `pid` blocks some signal (it does once it waits for its end signals).
bool blocksSignals(int pid) {
    // SigBlk holds the hex mask of blocked signals. Past the 7 characters of the label, any
    // character other than tab or '0' before the line's end means a nonzero mask. For example, a
    // tab then 0000000000004000 gives true, while an all-zero mask gives false because the search
    // then stops at the newline itself.
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigBlk:");
    return at != std::string::npos &&
           status.find_first_not_of("\t0", at + 7) != status.find('\n', at);
}

TEST(ClientStandIn, EndsWhenAskedOrAfterItsLifetime) {
    // This client is given arbitrary arguments and must still wait, then end with status 0 when
    // signalled.
    BackgroundProgram asked(stagedClient(), {"-any", "arguments"});
    ::setenv("MORVIK_SIM_CLIENT_LIFETIME", "1", 1);
    BackgroundProgram expiring(stagedClient(), {});
    // Asked only once it waits: earlier, SIGTERM would end it by its default action.
    ASSERT_TRUE(waitFor([&] { return blocksSignals(asked.pid()); }));
    // A wait that times out returns -1, showing the client is still alive.
    EXPECT_EQ(asked.wait(300), -1); // still running
    asked.signal();
    EXPECT_EQ(asked.wait(), 0);
    // The second client ends on its own with status 0 within the wait.
    EXPECT_EQ(expiring.wait(10000), 0);
}
