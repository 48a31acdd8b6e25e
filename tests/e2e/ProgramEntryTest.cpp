/*
 * Runs the installed program end to end through runProgram and checks its exit code and output on
 * each entry path: the help text, rejected options, an unknown command, a command name whose
 * folder cannot be entered, and a configuration that fails to parse. Each test builds its own
 * Installation, so no test depends on another.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(ProgramEntry, HelpListsTheOptionsAndLeavesTheDirectory) {
    Installation install;
    install.write("velmora-client.xml", "<config/>");
    TempDir work;
    // The run starts in a separate temporary folder, so a log file in the program folder could
    // only come from the program changing into that folder itself.
    auto run = runProgram(install.program(), {"--help"}, install.environment(), work.path());
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 returns 0 only when the output begins with the banner and usage line;
    // any other result, npos included, fails.
    EXPECT_EQ(run.out.rfind("morvik (x64), version 16.0.0\n\nusage: morvik [OPTIONS]\n", 0), 0u)
        << run.out;
    // Each option line only has to appear somewhere in the output, in any order, and the log level
    // line is matched only up to its first wrapped part.
    for (const char* line :
         {"-h, --help                      Display help information on command line arguments",
          "-ffilename, --logFile=filename  Set the log file name",
          "-s, --startService              Start service process",
          "-x, --stopService               Stop service process",
          "-r, --runService                Run as service/daemon process",
          "-llevel, --logLevel=level       Set the log level (ex: trace, debug, verbose, "
          "information, notice, warning, error,",
          "--registerService", "--unregisterService", "--displayName=name", "--description=text",
          "--startup=automatic|manual"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    // The help run never reaches the change to the program folder: nothing is written there.
    EXPECT_FALSE(fileExists(install.programDir() + "morvik-daemon.log"));
}

TEST(ProgramEntry, UndeclaredOptionOrMissingArgumentEndsWith70) {
    Installation install;
    // An undeclared long option, and -l and --logFile given without their value, each end with 70.
    EXPECT_EQ(runProgram(install.program(), {"--bogus"}, install.environment()).exitCode, 70);
    EXPECT_EQ(runProgram(install.program(), {"-l"}, install.environment()).exitCode, 70);
    EXPECT_EQ(runProgram(install.program(), {"--logFile"}, install.environment()).exitCode, 70);
    // Before an event too: an ambiguous abbreviation, or a value for an option without one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--log", "x.log", "onBind", "1", "2", "3", "-h"},
          std::vector<std::string>{"--help=yes", "onBind", "1", "2", "3", "-r"}})
        EXPECT_EQ(runProgram(install.program(), args, install.environment()).exitCode, 70)
            << args[0];
}

TEST(ProgramEntry, UnknownCommandDoesNothingButStartTheSupport) {
    Installation install;
    install.write("velmora-client.xml", "<config/>");
    install.addLibrary();
    install.addServer();
    // The only output expected is the library's load line, so an unknown command starts the
    // support and runs nothing else.
    auto run = runProgram(install.program(), {"frobnicate"}, install.environment());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "II: Loaded library: ../bin/libVirtualHereServer.dll, version 4.7.1-sim\n");
}

TEST(ProgramEntry, FailedChangeToTheProgramFolderEndsWith0BeforeAnyMode) {
    // The program folder comes from the command name: one in a missing folder cannot be entered.
    Installation install;
    // exec -a runs the real program with argv[0] set to a path in a folder that does not exist, so
    // the folder taken from the command name is /nowhere/.
    auto run = runProgram("/bin/bash", {"-c", "exec -a /nowhere/morvik.exe " + install.program()},
                          install.environment());
    // The failed change still ends with 0, and the absent "started with PID" line shows that no
    // mode ran after it.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("CC: Can't change current directory to /nowhere/, err 2, \"The system "
                           "cannot find the file specified.\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("started with PID"), std::string::npos) << run.out;
}

TEST(ProgramEntry, ExceptionWhileInitialisingEndsWith70) {
    Installation install;
    // The XML is never closed, so parsing it throws while initialising; stderr has to name the
    // file.
    install.write("velmora-client.xml", "<config><Client>");
    auto run = runProgram(install.program(), {"frobnicate"}, install.environment());
    EXPECT_EQ(run.exitCode, 70);
    EXPECT_NE(run.err.find("velmora-client.xml"), std::string::npos) << run.err;
}
