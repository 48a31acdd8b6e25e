/*
 * Tests the shared configuration registry and the base lookups. It covers registering entries by
 * key and remembering command-line values set before an entry exists, which are then applied when
 * the entry registers. It also checks key lookups with and without a loaded configuration, the
 * config file path in the home folder, and the log report of loaded and missing config files.
 */
#include "ConfigTestSupport.h"
#include "config/ConfigIntValue.h"
#include "config/ConfigStringValue.h"
#include "config/EntryRegistry.h"
#include "config/ZonBaseConfig.h"
#include "support/ConfigFixture.h"
#include "support/PlatformPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;
using testsupport::LoggerAt;
using testsupport::resetConfigState;
using Lines = std::vector<std::string>;

// A second entry with a key that is already registered is still accepted (true), but the registry
// keeps only the first one. Lookup is case-sensitive, so the lowercase key finds nothing.
TEST(Registry, FirstEntryOfAKeyStays) {
    ConfigStringValue first("K.S", "1", {}, 0, 0);
    ConfigStringValue second("K.S", "2", {}, 0, 0);
    EXPECT_TRUE(registerConfigEntry(&first));
    EXPECT_TRUE(registerConfigEntry(&second));
    EXPECT_EQ(entryRegistry(), std::vector<ConfigEntry*>{&first});
    EXPECT_EQ(findConfigEntry("K.S"), &first);
    EXPECT_EQ(findConfigEntry("k.s"), nullptr);
}

// Without the command-line flag, a set by key for an unregistered entry fails and remembers
// nothing. With the flag, each call still fails but replaces the remembered text, so only 7 is
// left pending.
TEST(Registry, RememberedValueIsAppliedWhenTheEntryRegisters) {
    LoggerAt logger("debug");
    testsupport::ConfigFixture fixture;
    EXPECT_FALSE(setConfigValueByKey("K.I", "5", false));
    EXPECT_TRUE(pendingCommandLineValues().empty());
    EXPECT_FALSE(setConfigValueByKey("K.I", "6", true));
    EXPECT_FALSE(setConfigValueByKey("K.I", "7", true));
    EXPECT_EQ(pendingCommandLineValues(),
              (std::vector<std::pair<std::string, std::string>>{{"K.I", "7"}}));

    // Registration applies the pending 7, which lies within the limits 0..10, and logs it at debug
    // level. The pending list still holds the pair afterwards.
    testsupport::LogCapture capture;
    ConfigIntValue e("K.I", 1, 0, 10, 0, 0);
    EXPECT_TRUE(e.registerInline());
    EXPECT_EQ(e.getValue(), 7);
    EXPECT_EQ(capture.lines(), (Lines{"DD: Configuration value 'K.I' => '7'",
                                      "DD: K.I set by command line option"}));
    EXPECT_EQ(pendingCommandLineValues().size(), 1u);

    // A later set by key succeeds, and the remembered value wins again.
    EXPECT_TRUE(setConfigValueByKey("K.I", "3", true));
    EXPECT_EQ(e.getValue(), 7);
    // 30 is above the maximum of 10, so this set fails outright and the value stays 7.
    EXPECT_FALSE(setConfigValueByKey("K.I", "30", true));
    EXPECT_EQ(e.getValue(), 7);
}

// 99 is above the maximum of 10, so the entry logs three warnings and keeps its default of 1. It
// is still registered even though registerInline answers false.
TEST(Registry, RefusedRememberedValueKeepsTheEntryValue) {
    testsupport::ConfigFixture fixture;
    rememberCommandLineValue("K.I", "99");
    testsupport::LogCapture capture;
    ConfigIntValue e("K.I", 1, 0, 10, 0, 0);
    // The refused text marks the entry invalid, which the registration answers.
    EXPECT_FALSE(e.registerInline());
    EXPECT_EQ(e.getValue(), 1);
    EXPECT_TRUE(e.isRegistered());
    EXPECT_EQ(capture.lines(),
              (Lines{"WW: I value '99' is set too high.",
                     "WW: Illegal value '99' for config setting K.I.  Keeping value '1'",
                     "WW: K.I: invalid command line option, reverting to 1"}));
}

// hasConfigKey needs a loaded configuration. Before the fixture it answers false; after it, the
// exact key matches and the same key in a different case does not.
TEST(BaseConfig, LookUpsWithoutAndWithTheInstance) {
    EXPECT_FALSE(hasConfigKey("K.S"));
    EXPECT_EQ(osSelector(), "[@OS=Windows]");
    EXPECT_EQ(resolveOptionAlias("logLevel"), "logLevel");
    testsupport::ConfigFixture fixture(configtest::xml("<K><S>x</S></K>"));
    EXPECT_TRUE(hasConfigKey("K.S"));
    EXPECT_FALSE(hasConfigKey("K.s"));
}

// configFilePath keeps only the file name of its argument, or uses the default name when the
// argument is empty, and places it in the home folder. For example, /etc/other/x.xml becomes home
// + x.xml.
TEST(BaseConfig, HomeFolderConfigurationPath) {
    testsupport::TempDir home;
    testsupport::setHomeFolder(home.path());
    EXPECT_EQ(configFilePath(""), home.path() + "velmora-client.xml");
    EXPECT_EQ(configFilePath("velmora-client.xml"), home.path() + "velmora-client.xml");
    EXPECT_EQ(configFilePath(testsupport::nativeForm("/etc/other/x.xml")), home.path() + "x.xml");
}

TEST(BaseConfig, ReportOfTheConfigurationFiles) {
    struct Case {
        const char* level;
        Lines loaded;
        Lines missing;
        Lines report;
    };
    // Each case gives a log level, the loaded and missing files, and the expected report. When
    // nothing loaded, missing files are logged at debug after the "Started without config file"
    // line. Once a file has loaded, missing files appear only at trace, and at information level
    // nothing is reported.
    const std::vector<Case> cases{
        {"debug",
         {},
         {"/p/velmora-client.xml", "/h/velmora-client.xml"},
         {"DD: Started without config file", "DD: Config file not found '/p/velmora-client.xml'",
          "DD: Config file not found '/h/velmora-client.xml'"}},
        {"debug",
         {"/p/velmora-client.xml"},
         {"/h/velmora-client.xml"},
         {"DD: Config file loaded: '/p/velmora-client.xml'"}},
        {"trace",
         {"/p/velmora-client.xml"},
         {"/h/velmora-client.xml"},
         {"DD: Config file loaded: '/p/velmora-client.xml'",
          "TT: Config file not found '/h/velmora-client.xml'"}},
        {"information", {}, {"/p/velmora-client.xml"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Clears the file lists left by the previous case, so each case starts with no recorded
        // files.
        resetConfigState();
        for (const auto& path : c.loaded)
            noteConfigFile(path, true);
        for (const auto& path : c.missing)
            noteConfigFile(path, false);
        EXPECT_EQ(loadedConfigFiles(), c.loaded);
        EXPECT_EQ(missingConfigFiles(), c.missing);
        // The level is set after the files are noted and before the capture starts, so only the
        // output of reportConfigFiles is compared.
        LoggerAt logger(c.level);
        testsupport::LogCapture capture;
        reportConfigFiles();
        EXPECT_EQ(capture.lines(), c.report);
    }
}
