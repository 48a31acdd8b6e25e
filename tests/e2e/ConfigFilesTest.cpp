/*
 * Starts the daemon, or a one-off run, inside a temporary installation whose client configuration
 * files sit in the home, parent or program folder. It then reads the console and the daemon's log
 * file to see which file was loaded and how bad values were treated. logFormat builds a file whose
 * only setting is the log line format, so the marker word in its pattern shows, in every log line,
 * which file supplied the format. runDaemonOnce waits for the configuration report before sending
 * SIGTERM, and the log is read only after the daemon has ended.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace testsupport;

namespace {

// In these tests the log lines then start with the marker followed by the message, as in "HOME
// morvik 16.0.0 (daemon)".
std::string logFormat(const std::string& pattern) {
    return "<config><Client><Log><Format>" + pattern + "</Format></Log></Client></config>";
}

// Runs the daemon until it has reported its configuration files, stops it, and answers its
// console output.
std::string runDaemonOnce(Installation& install, const std::string& workDir = "") {
    BackgroundProgram daemon(install.program(), {}, install.environment(), workDir);
    // Polls for either report line, with a limit of 10000. If the limit passes, only the
    // expectation fails: the daemon is still signalled and waited on below.
    EXPECT_TRUE(waitFor(
        [&] {
            return daemon.out().find("DD: Config file") != std::string::npos ||
                   daemon.out().find("DD: Started without config file") != std::string::npos;
        },
        10000));
    daemon.signal(SIGTERM);
    // SIGTERM is expected to end the daemon with 0 before its console output is returned.
    EXPECT_EQ(daemon.wait(), 0);
    return daemon.out();
}

// The log file is always read from the program folder, whatever the configuration files say.
std::string daemonLog(const Installation& install) {
    return readFile(install.programDir() + "morvik-daemon.log");
}

} // namespace

// Both files are loaded, the installation's through the "morvik//.." path and then the home one.
// The home format applies from the very first log line.
TEST(ConfigFiles, HomeFolderFileWinsOverTheInstallations) {
    Installation install;
    install.write("velmora-client.xml", logFormat("INSTALLED %t"));
    install.write("home/velmora-client.xml", logFormat("HOME %t"));
    runDaemonOnce(install);
    const std::string log = daemonLog(install);
    // rfind starting at 0 can only match at the start, so this checks the first log line.
    EXPECT_EQ(log.rfind("HOME morvik 16.0.0 (daemon)", 0), 0u) << log;
    EXPECT_NE(
        log.find("HOME Config file loaded: '" + install.root() + "morvik//../velmora-client.xml'"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("HOME Config file loaded: '" + install.home() + "velmora-client.xml'"),
              std::string::npos)
        << log;
}

// When the parent folder holds a file, the program folder's file is never read: no log line
// carries PROGRAM.
TEST(ConfigFiles, ParentFolderFileIsLoadedInPlaceOfTheProgramFolders) {
    Installation install;
    install.write("velmora-client.xml", logFormat("PARENT %t"));
    install.write("morvik/velmora-client.xml", logFormat("PROGRAM %t"));
    runDaemonOnce(install);
    const std::string log = daemonLog(install);
    EXPECT_EQ(log.rfind("PARENT morvik 16.0.0 (daemon)", 0), 0u) << log;
    EXPECT_EQ(log.find("PROGRAM"), std::string::npos) << log;
}

TEST(ConfigFiles, ProgramFolderFileWhenTheParentHasNone) {
    Installation install;
    install.write("morvik/velmora-client.xml", logFormat("PROGRAM %t"));
    runDaemonOnce(install);
    const std::string log = daemonLog(install);
    EXPECT_EQ(log.rfind("PROGRAM morvik 16.0.0 (daemon)", 0), 0u) << log;
    EXPECT_NE(
        log.find("PROGRAM Config file loaded: '" + install.programDir() + "/velmora-client.xml'"),
        std::string::npos)
        << log;
}

// With no file at all, the console's first line must be the warning naming the program folder's
// path. The log, in its default line form, records both the start without configuration and the
// missing home file.
TEST(ConfigFiles, WithoutAnyFileTheDaemonReportsWhatIsMissing) {
    Installation install;
    const std::string console = runDaemonOnce(install);
    EXPECT_EQ(console.rfind("WW: Can't find client configuration file " + install.programDir() +
                                "/velmora-client.xml\n",
                            0),
              0u)
        << console;
    const std::string log = daemonLog(install);
    EXPECT_NE(log.find(":II:(0):Started without configuration file\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":DD:(0):Started without config file\n"), std::string::npos) << log;
    EXPECT_NE(
        log.find(":DD:(0):Config file not found '" + install.home() + "velmora-client.xml'\n"),
        std::string::npos)
        << log;
}

// With HOME empty, the home path becomes the bare relative file name. The daemon reports that name
// as not found and does not load the copy in the folder it was launched from.
TEST(ConfigFiles, EmptyHomeReadsNoFileFromTheLaunchFolder) {
    Installation install;
    install.environment()["HOME"] = "";
    TempDir launch;
    launch.write("velmora-client.xml", logFormat("CALLER %t"));
    runDaemonOnce(install, launch.path());
    const std::string log = daemonLog(install);
    EXPECT_EQ(log.find("CALLER"), std::string::npos) << log;
    EXPECT_NE(log.find(":DD:(0):Started without config file\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":DD:(0):Config file not found 'velmora-client.xml'\n"), std::string::npos)
        << log;
}

// 99 exceeds FileNumber's limit: the two warnings must appear in this order, and the default 4 is
// used.
TEST(ConfigFiles, ValueOutsideItsLimitsWarnsAndTheDefaultIsUsed) {
    Installation install;
    install.write("velmora-client.xml",
                  "<config><Client><Log><FileNumber>99</FileNumber></Log></Client></config>");
    const std::string console = runDaemonOnce(install);
    EXPECT_NE(console.find("WW: FileNumber value '99' is set too high.\n"
                           "WW: Illegal value '99' for config setting Client.Log.FileNumber.  "
                           "Using default value '4'\n"),
              std::string::npos)
        << console;
}

// Spaces around the number make the value illegal; the default 24576 is used, and runDaemonOnce
// still expects exit 0.
TEST(ConfigFiles, PaddedNumberFallsBackInsteadOfEndingTheRun) {
    Installation install;
    install.write("velmora-client.xml",
                  "<config><Client><Log><FileSize> 20000 </FileSize></Log></Client></config>");
    const std::string console = runDaemonOnce(install);
    EXPECT_NE(console.find("WW: Illegal value ' 20000 ' for config setting Client.Log.FileSize.  "
                           "Using default value '24576'\n"),
              std::string::npos)
        << console;
}

// The deprecated key is still read, and a warning names its replacement.
TEST(ConfigFiles, DeprecatedLogLevelIsReadWithItsWarning) {
    Installation install;
    install.write("velmora-client.xml",
                  "<config><Server><LogLevel>warning</LogLevel></Server></config>");
    const std::string console = runDaemonOnce(install);
    EXPECT_NE(console.find("WW: "), std::string::npos);
    EXPECT_NE(console.find("'Server.LogLevel' is deprecated as of v15.0.2. Use "
                           "'Server.Log.Level'"),
              std::string::npos)
        << console;
    // Read at warning level, the banner stays out of the log; the forced debug level follows.
    const std::string log = daemonLog(install);
    // At warning level the banner's information line is not written, yet the debug "Config file
    // loaded" line still is.
    EXPECT_EQ(log.find("(daemon), started with PID"), std::string::npos) << log;
    EXPECT_NE(log.find(":DD:(0):Config file loaded: '"), std::string::npos) << log;

    // When the new key is present as well, no deprecation warning is printed.
    Installation withNewKey;
    withNewKey.write("velmora-client.xml",
                     "<config><Server><LogLevel>warning</LogLevel>"
                     "<Log><Level>information</Level></Log></Server></config>");
    EXPECT_EQ(runDaemonOnce(withNewKey).find("deprecated"), std::string::npos);
}

// A product file of more distinct element names than POCO's default name pool of 509 holds: both
// files load and their values are read, by the daemon and by an event run.
TEST(ConfigFiles, AFileOfManyElementNamesLoads) {
    // 5000 distinct names, from Setting0 to Setting4999, are placed in both files.
    std::string names;
    for (int i = 0; i < 5000; ++i)
        names += "<Setting" + std::to_string(i) + ">" + std::to_string(i) + "</Setting" +
                 std::to_string(i) + ">";
    Installation install;
    // The installation file also carries an out-of-range FileNumber, so its console warning proves
    // that its values were read despite the many names.
    install.write("velmora-client.xml",
                  "<config>" + names + "<Client><Log><FileNumber>99</FileNumber></Log></Client>" +
                      "</config>");
    install.write("home/velmora-client.xml",
                  "<config><Client><Log><Format>NAMES %t</Format></Log></Client>" + names +
                      "</config>");
    const std::string console = runDaemonOnce(install);
    const std::string log = daemonLog(install);
    EXPECT_EQ(log.rfind("NAMES morvik 16.0.0 (daemon)", 0), 0u) << log.substr(0, 400);
    EXPECT_NE(log.find("NAMES Config file loaded: '" + install.home() + "velmora-client.xml'"),
              std::string::npos)
        << log.substr(0, 400);
    EXPECT_NE(console.find("WW: FileNumber value '99' is set too high.\n"), std::string::npos)
        << console.substr(0, 2000);

    // An event run on the same files must end with 50 and write nothing to standard error, so
    // parsing the large files does not break it.
    const RunResult event = runProgram(install.program(), {"onBind", "1-2", "10", "46d", "usb1"},
                                       install.environment(), "", 5000);
    EXPECT_EQ(event.exitCode, 50) << event.out;
    EXPECT_EQ(event.err, "");
}

// A file whose elements nest 200 000 deep, closed or left open, is refused by every kind of run
// as a malformed file is: POCO's line on standard error and 70, where it crashed the run (left
// open) or the daemon's end (closed).
TEST(ConfigFiles, DeeplyNestedFileIsRefusedAsAMalformedOne) {
    // The level starts at 2 because "<config>" is level 1, so there are 199999 "<a>" tags and a
    // total depth of 200000.
    const int levels = 200000;
    std::string opened = "<config>";
    std::string closing;
    for (int level = 2; level <= levels; ++level) {
        opened += "<a>";
        closing += "</a>";
    }
    closing += "</config>\n";
    // With "<config>" at columns 1 to 8 and 255 tags of three characters each, the reported column
    // is 8 + 765 = 773.
    const std::string tooDeep = "SAXParseException: Elements nested deeper than 256 levels in '";
    // Past "<config>" and 255 tags of 3 characters.
    const std::string where = "', line 1 column 773\n";
    // The third file is an ordinary tag mismatch, whose error shows the form the deep files are
    // expected to match.
    const struct {
        const char* name;
        std::string text;
        std::string message;
        std::string where;
    } files[] = {
        {"Closed", opened + closing, tooDeep, where},
        {"LeftOpen", opened + "\n", tooDeep, where},
        {"Malformed", "<config><Client>\n<Log></Client></config>\n",
         "SAXParseException: Tag mismatch in '", "', line 2 column 7\n"},
    };
    // No arguments starts the daemon; the other two are a status command and an event run.
    const std::vector<std::vector<std::string>> runs = {
        {}, {"status"}, {"onBind", "1-2", "10", "46d", "usb1"}};
    for (const auto& file : files) {
        for (const auto& args : runs) {
            // The trace names the file and the run, so a failure shows which of the nine
            // combinations it came from.
            SCOPED_TRACE(std::string(file.name) + (args.empty() ? " daemon" : " " + args[0]));
            Installation install;
            install.write("velmora-client.xml", file.text);
            const RunResult run =
                runProgram(install.program(), args, install.environment(), "", 5000);
            // Every combination must end with 70, print exactly the parser's message with the
            // file's path on standard error, and print nothing on standard output.
            EXPECT_EQ(run.exitCode, 70);
            EXPECT_EQ(run.err, file.message + install.root() + "velmora-client.xml" + file.where);
            EXPECT_EQ(run.out, "");
        }
    }
}
