/*
 * Checks how ZonBaseConfig::initPaths fills the configuration, program, log and run folder entries
 * and which of them it registers. Each test builds an Installation, a temporary tree whose program
 * folder and HOME are handed to the configuration fixture. It may note a configuration file as
 * loaded, then calls initPaths and compares the entries' folder texts. The entries are shared
 * objects, so the test that loops over several installations calls resetConfigState after each
 * one.
 */
#include "config/FolderEntries.h"
#include "ConfigTestSupport.h"
#include "config/ConfigShellStringValue.h"
#include "config/EntryRegistry.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>

using namespace zon;
using configtest::xml;
using testsupport::LoggerAt;
using testsupport::resetConfigState;
using Lines = std::vector<std::string>;

namespace {

// An installation below a temporary folder: <root>inst/prog/ and the home folder <root>home/.
class Installation {
public:
    // Both folders are created before initPaths runs, and HOME is pointed into the tree so that
    // the log folder and ${HOME} texts resolve below the root.
    explicit Installation(const std::string& body = "") : fixture(xml(body)) {
        Poco::File(prog()).createDirectories();
        Poco::File(home()).createDirectories();
        Poco::Environment::set("HOME", home());
        fixture.set("application.dir", prog());
        // POCO's own configuration folder, which holds none of the product's files.
        fixture.set("application.configDir", root.path() + "pococonfig/");
    }
    // The program folder's parent, which the tests expect as the configuration folder while no
    // file is noted as loaded.
    std::string inst() const { return root.path() + "inst/"; }
    std::string prog() const { return inst() + "prog/"; }
    std::string home() const { return root.path() + "home/"; }
    // Notes path as a loaded configuration file and sets configFileLoaded; after this the tests
    // expect the configuration folder to be this file's folder.
    void loadedFile(const std::string& path) {
        noteConfigFile(path, true);
        configFileLoaded = true;
    }

    // Declared before fixture, so the temporary folder is made first and removed last.
    testsupport::TempDir root;
    testsupport::ConfigFixture fixture;
};

// The entry's stored folder text, which ends with a separator.
std::string folder(const ConfigShellPathValue* entry) {
    return entry->valueText();
}

} // namespace

TEST(FolderEntries, WithoutConfigurationFileFoldersFollowTheProgramFolder) {
    Installation inst;
    LoggerAt logger("trace");
    testsupport::LogCapture capture;
    ZonBaseConfig::initPaths();
    EXPECT_EQ(folder(cnfPathEntry), inst.inst());
    EXPECT_EQ(folder(binPathEntry), inst.prog());
    EXPECT_EQ(folder(logPathEntry), inst.home());
    EXPECT_EQ(folder(runPathEntry), inst.inst() + "run/");
    EXPECT_EQ(shellStringValue(), inst.home());
    // Outside service mode all four folder entries are registered under their own keys.
    for (const auto* entry : {cnfPathEntry, binPathEntry, logPathEntry, runPathEntry}) {
        SCOPED_TRACE(entry->key());
        EXPECT_EQ(findConfigEntry(entry->key()), entry);
    }
    // The derived configuration and run folders are logged as if given on the command line.
    EXPECT_TRUE(capture.has("DD: Client.Paths.CnfPath set by command line option"));
    EXPECT_TRUE(capture.has("DD: Client.Paths.RunPath set by command line option"));

    capture.clear();
    // logPaths reports the start without file, then the folders in the order conf, bin, run, log,
    // then the working directory.
    logPaths();
    EXPECT_EQ(capture.lines(),
              (Lines{"II: Started without configuration file", "TT: Conf path : " + inst.inst(),
                     "TT: Bin path  : " + inst.prog(), "TT: Run path  : " + inst.inst() + "run/",
                     "TT: Log path  : " + inst.home(),
                     "TT: Current working directory: " + Poco::Path::current()}));
}

TEST(FolderEntries, ConfiguredLogFolderIsExpandedAndMustExist) {
    struct Case {
        const char* logPath;
        const char* existing; // below the root, or empty
        std::string expected; // below the root, or "prog"
    };
    // ${HOME} is expanded, a relative path is taken below the configuration folder inst/, and each
    // stored folder ends with a separator.
    const std::vector<Case> cases{
        {"${HOME}/logs", "home/logs", "home/logs/"},
        {"${HOME}/logs/", "home/logs", "home/logs/"},
        {"${HOME}/logs", "", "prog"},
        {"logs", "inst/logs", "inst/logs/"},
        {"logs", "", "prog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logPath);
        Installation inst(std::string("<Client><Paths><LogPath>") + c.logPath +
                          "</LogPath><CnfPath>/elsewhere/</CnfPath></Paths></Client>");
        inst.loadedFile(inst.inst() + "velmora-client.xml");
        // An empty existing makes no folder, so the configured log folder is missing and the log
        // folder falls back to the program folder.
        if (*c.existing != '\0')
            Poco::File(inst.root.path() + c.existing).createDirectories();
        ZonBaseConfig::initPaths();
        EXPECT_EQ(folder(cnfPathEntry), inst.inst());
        EXPECT_EQ(folder(logPathEntry),
                  c.expected == "prog" ? inst.prog() : inst.root.path() + c.expected);
        EXPECT_EQ(folder(runPathEntry), inst.inst() + "run/");
        // Clears the shared configuration state so the next case starts without the previous file
        // or entries.
        resetConfigState();
    }
}

TEST(FolderEntries, ConfigurationFolderIsTheFolderOfTheFirstFileLoaded) {
    Installation inst;
    // A file loaded from the home folder makes home/ the configuration folder and home/run/ the
    // run folder.
    inst.loadedFile(inst.home() + "velmora-client.xml");
    ZonBaseConfig::initPaths();
    EXPECT_EQ(folder(cnfPathEntry), inst.home());
    EXPECT_EQ(folder(runPathEntry), inst.home() + "run/");
}

TEST(FolderEntries, AsAServiceOnlyTheLogFolderIsRegistered) {
    Installation inst;
    // As a service initPaths changes the working directory to the program folder and registers
    // only LogPath, though BinPath still holds the program folder.
    inst.fixture.set("application.runAsService", "true");
    ZonBaseConfig::initPaths();
    EXPECT_EQ(Poco::Path::current(), inst.prog());
    EXPECT_EQ(findConfigEntry("Client.Paths.LogPath"), logPathEntry);
    for (const char* key : {"Client.Paths.CnfPath", "Client.Paths.BinPath", "Client.Paths.RunPath"})
        EXPECT_EQ(findConfigEntry(key), nullptr) << key;
    EXPECT_EQ(folder(binPathEntry), inst.prog());
}

TEST(FolderEntries, FailedChangeOfFolderAsAServiceIsReportedAndSetUpGoesOn) {
    Installation inst;
    const std::string missing = inst.root.path() + "missing/";
    inst.fixture.set("application.dir", missing);
    inst.fixture.set("application.runAsService", "true");
    testing::internal::CaptureStderr();
    ZonBaseConfig::initPaths();
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind at position 0 matches only at the start, so stderr must begin with this text; set-up
    // still fills the bin and log folders afterwards.
    EXPECT_EQ(err.rfind("ERROR: Can't change directory to " + missing + ".  2", 0), 0u) << err;
    EXPECT_EQ(folder(binPathEntry), missing);
    EXPECT_EQ(folder(logPathEntry), inst.home());
}

TEST(FolderEntries, ProgramFolderAtTheRootIsItsOwnConfigurationFolder) {
    Installation inst;
    // The root has no parent, so it is its own configuration folder and the run folder is /run/.
    inst.fixture.set("application.dir", "/");
    ZonBaseConfig::initPaths();
    EXPECT_EQ(folder(cnfPathEntry), "/");
    EXPECT_EQ(folder(runPathEntry), "/run/");
}
