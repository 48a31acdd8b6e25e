// The VirtualHere support's start-up in command-mode runs of a temporary installation.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

const std::string loaded =
    "II: Loaded library: ../bin/libVirtualHereServer.dll, version 4.7.1-sim\n";
const std::string disabled = "WW: VHSupport is disabled\n";

// For example "<Enabled>false</Enabled>" becomes
// "<config><Client><VirtualHere><Enabled>false</Enabled></VirtualHere></Client></config>".
std::string virtualHereXml(const std::string& body) {
    return "<config><Client><VirtualHere>" + body + "</VirtualHere></Client></config>";
}

// An installation with its configuration file; `foo` is no command, so a run does nothing but
// start the support.
struct CommandRun {
    // The default is an empty configuration, so the support starts with its default settings.
    explicit CommandRun(const std::string& xml = "<config/>") {
        install.write("velmora-client.xml", xml);
    }
    RunResult run(const std::vector<std::string>& args = {"foo"}) {
        return runProgram(install.program(), args, install.environment());
    }
    // The path that addServer fills; the tests expect it in the vhsInit journal entry and in the
    // "not executable" message.
    std::string server() const { return install.programDir() + "qxvhwin64.exe"; }
    Installation install;
};

} // namespace

// addLibrary() puts a library in bin/ and addLibrary(true) puts one in the program folder; the
// output names the bin/ copy and the version from MORVIK_SIM_VHLIB_VERSION.
TEST(SupportStartRun, LibraryInTheProductsFolderWinsOverTheProgramFolders) {
    CommandRun command;
    command.install.addLibrary();
    command.install.addLibrary(true);
    command.install.addServer();
    command.install.environment()["MORVIK_SIM_VHLIB_VERSION"] = "5.0";
    const auto run = command.run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "II: Loaded library: ../bin/libVirtualHereServer.dll, version 5.0\n");
    const auto journal = readJournal(command.install.journal());
    // Only the third journal entry is checked: vhsInit gets the server, the configuration file and
    // the log, all in the program folder.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2],
              (std::vector<std::string>{"vhsInit", command.server(),
                                        command.install.programDir() + "vhserver.cnf",
                                        command.install.programDir() + "vhserver.log"}));
}

TEST(SupportStartRun, LibraryOnlyInTheProgramFolder) {
    CommandRun command;
    command.install.addLibrary(true);
    command.install.addServer();
    EXPECT_EQ(command.run().out,
              "II: Loaded library: ./libVirtualHereServer.dll, version 4.7.1-sim\n");
}

// Without a library the run still ends with 0, after the USB forwarding line and the disabled
// line.
TEST(SupportStartRun, NoLibraryDisablesTheIntegrationAndTheCommandRunsOn) {
    CommandRun command;
    command.install.addServer();
    const auto run = command.run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "II: USB Forwarding disabled.  Server USB Module is required to enable "
                       "this feature.\n" +
                           disabled);
}

// Each operation is left out of its own library variant in turn. The check needs only the symbol
// line directly followed by the disabled line somewhere in the output.
TEST(SupportStartRun, MissingOperationGivesCantFindSymbol) {
    for (const char* operation : {"vhLibraryVersion", "zonLibLoggerInit", "vhsInit", "vhcExec"}) {
        SCOPED_TRACE(operation);
        CommandRun command;
        command.install.addLibrary(false, libraryVariant(operation));
        command.install.addServer();
        const auto run = command.run();
        EXPECT_EQ(run.exitCode, 0);
        const std::string line = std::string("EE: Can't find symbol: ") + operation + "\n";
        EXPECT_NE(run.out.find(line + disabled), std::string::npos) << run.out;
    }
}

// A file with the library's name whose bytes are not a library. The output must begin with the
// load-error prefix; the loader's own message after it is not checked.
TEST(SupportStartRun, FileThatIsNoLibraryGivesTheLoadError) {
    CommandRun command;
    command.install.write("bin/libVirtualHereServer.dll", "MZ not really");
    command.install.addServer();
    const auto run = command.run();
    EXPECT_EQ(run.out.rfind("EE: Library load error: ../bin/libVirtualHereServer.dll: Cannot load "
                            "library: ../bin/libVirtualHereServer.dll: ",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\n" + disabled), std::string::npos) << run.out;
}

// A missing server and one without execute bits (mode 0644) give the same message and the same
// disabling lines.
TEST(SupportStartRun, ServerMissingOrNotExecutable) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        CommandRun command;
        command.install.addLibrary();
        if (present) {
            command.install.addServer();
            ::chmod(command.server().c_str(), 0644);
        }
        const auto run = command.run();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, loaded + "EE: VHSupport: VirtualHere server '" + command.server() +
                               "' not executable\n"
                               "EE: VHSupport: Disabling VirtualHere integration\n" +
                               disabled);
    }
}

// No journal file is written, so no operation of the library was called.
TEST(SupportStartRun, DisabledByConfigurationNeverLoadsTheLibrary) {
    CommandRun command(virtualHereXml("<Enabled>false</Enabled>"));
    command.install.addLibrary();
    command.install.addServer();
    const auto run = command.run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, disabled);
    EXPECT_FALSE(fileExists(command.install.journal()));
}

// With the server log turned off, vhsInit gets the empty string in place of the log path.
TEST(SupportStartRun, NoServerLogGivesVhsInitAnEmptyLogPath) {
    CommandRun command(virtualHereXml("<CreateServerLog>false</CreateServerLog>"));
    command.install.addLibrary();
    command.install.addServer();
    EXPECT_EQ(command.run().out, loaded);
    const auto journal = readJournal(command.install.journal());
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2],
              (std::vector<std::string>{"vhsInit", command.server(),
                                        command.install.programDir() + "vhserver.cnf", ""}));
}

TEST(SupportStartRun, LibraryLinesArriveAtTheirLevels) {
    CommandRun command;
    command.install.addLibrary();
    command.install.addServer();
    command.install.environment()["MORVIK_SIM_VHLIB_LOG_LINES"] = "1";
    EXPECT_EQ(command.run().out, loaded + "TT: libVirtualHereServer: trace line\n"
                                          "DD: libVirtualHereServer: debug line\n"
                                          "II: libVirtualHereServer: information line\n"
                                          "NN: libVirtualHereServer: notice line\n"
                                          "WW: libVirtualHereServer: warning line\n"
                                          "EE: libVirtualHereServer: error line\n"
                                          "CC: libVirtualHereServer: critical line\n"
                                          "FF: libVirtualHereServer: fatal line\n");
}

// A run named by a server event never starts the support, which the missing journal shows.
TEST(SupportStartRun, EventRunsLeaveTheSupportAlone) {
    CommandRun command;
    command.install.addLibrary();
    command.install.addServer();
    // No daemon listens: the event run ends with its unreachable code.
    EXPECT_EQ(command.run({"onClientDisconnect", "127.0.0.1", "7", "gone"}).exitCode, 52);
    EXPECT_FALSE(fileExists(command.install.journal()));
}
