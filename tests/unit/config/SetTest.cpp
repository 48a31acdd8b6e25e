/*
 * Tests changing entries after construction: setFromString parses and checks a text, setText and
 * setDynamic store values, and setDefault replaces the default. Accepted values mark the entry as
 * set dynamically. Refused ones keep the current value and warn with 'Keeping value' instead of
 * 'Using default value'. The other tests pin which changes produce a change line, at which log
 * level, and when warnings go to stdout instead of the log.
 */
#include "ConfigTestSupport.h"
#include "config/ConfigShellStringValue.h"
#include "config/SystemEntries.h"
#include "support/ConfigFixture.h"
#include "support/PlatformPaths.h"
#include "support/TestSupport.h"

#include <Poco/Environment.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>

using namespace zon;
using configtest::xml;
using testsupport::LoggerAt;
using testsupport::nativeForm;
using Lines = std::vector<std::string>;

TEST(Set, IntegerFromTextParsesChecksAndKeepsRefusedValues) {
    struct Case {
        const char* text;
        bool accepted;
        int value;
        bool invalid;
        Lines lines;
    };
    // Refusals keep the current value, here the default 17570 since nothing was accepted before.
    const std::string keep = " for config setting Client.VirtualHere.ServerPort.  Keeping value "
                             "'17570'";
    // A thousands separator is accepted. A syntax error warns once and leaves the entry valid,
    // while a number outside 1 to 65536 warns twice and marks it invalid.
    const std::vector<Case> cases{
        {"17,570", true, 17570, false, {}},
        {"18000", true, 18000, false, {}},
        {"17570x", false, 17570, false, {"WW: Illegal number syntax in value '17570x'" + keep}},
        {"", false, 17570, false, {"WW: Illegal number syntax in value ''" + keep}},
        {"0",
         false,
         17570,
         true,
         {"WW: ServerPort value '0' is set too low.", "WW: Illegal value '0'" + keep}},
        {"65537",
         false,
         17570,
         true,
         {"WW: ServerPort value '65537' is set too high.", "WW: Illegal value '65537'" + keep}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigIntValue port("Client.VirtualHere.ServerPort", 17570, 1, 65536, 257, topic::VH);
        testsupport::LogCapture capture;
        EXPECT_EQ(port.setFromString(c.text), c.accepted);
        EXPECT_EQ(port.formatValue(), std::to_string(c.value));
        EXPECT_EQ(port.isInvalid(), c.invalid);
        EXPECT_EQ(port.isSetDynamically(), c.accepted);
        EXPECT_EQ(capture.lines(), c.lines);
    }
}

TEST(Set, LevelTextIsCheckedExactlyAndItsChangeLogged) {
    LoggerAt logger("debug");
    testsupport::LogCapture capture;
    // Level texts must match exactly, so 'Debug' is refused and 'debug' stays.
    EXPECT_TRUE(logLevelEntry.setFromString("debug"));
    EXPECT_FALSE(logLevelEntry.setFromString("Debug"));
    EXPECT_EQ(logLevelEntry.getValue(), "debug");
    EXPECT_EQ(capture.lines(),
              (Lines{"DD: Dynamic value 'Server.Log.Level' => 'debug'",
                     "WW: Illegal value 'Debug' for config setting Server.Log.Level.  Keeping "
                     "value 'debug'"}));

    capture.clear();
    testsupport::ConfigFixture fixture;
    // Once registered, a change made while busy adds no line, and later changes are logged as
    // configuration values, not dynamic ones.
    logLevelEntry.registerEntry(0);
    logLevelEntry.setBusy(true);
    EXPECT_TRUE(logLevelEntry.setFromString("trace"));
    logLevelEntry.setBusy(false);
    EXPECT_TRUE(logLevelEntry.setFromString("error"));
    EXPECT_EQ(capture.lines(), Lines{"DD: Configuration value 'Server.Log.Level' => 'error'"});
}

TEST(Set, FirstChangeOfBooleanOrIntegerIsLoggedAndMarksTheDefault) {
    testsupport::ConfigFixture fixture(xml("<K><B>false</B><I>9</I></K>"));
    ConfigBoolValue b("K.B", true, 0, 0);
    ConfigIntValue i("K.I", 4, configNoLimit, configNoLimit, 0, 0);
    // Reading first loads the file's false and 9, so the sets below change the values.
    b.getValue();
    i.getValue();
    LoggerAt logger("debug");
    testsupport::LogCapture capture;
    EXPECT_TRUE(b.setFromString("true"));
    EXPECT_TRUE(i.setFromString("4"));
    EXPECT_TRUE(b.setFromString("no"));
    EXPECT_TRUE(i.setFromString("5"));
    EXPECT_FALSE(b.setFromString("maybe"));
    EXPECT_FALSE(b.getValue());
    EXPECT_EQ(i.getValue(), 5);
    // Only the first change of each entry is logged, the boolean's marked as its default; the
    // refused 'maybe' leaves false and adds no log line.
    EXPECT_EQ(capture.lines(), (Lines{"DD: Dynamic value 'K.B' => 'true' (default)",
                                      "DD: Dynamic value 'K.I' => '4'"}));
}

TEST(Set, TextEntriesLogEveryChange) {
    LoggerAt logger("trace");
    testsupport::LogCapture capture;
    ConfigStringValue s("K.S", "a", {}, 0, 0);
    ConfigStringValue empty("K.E", "", {}, 0, 0);
    ConfigStringValue quiet("K.Q", "a", {}, configQuietFlag, 0);
    EXPECT_TRUE(s.setFromString("b"));
    // Setting the same text again adds no line.
    EXPECT_TRUE(s.setFromString("b"));
    EXPECT_TRUE(s.setFromString("c"));
    EXPECT_TRUE(s.setText("d"));
    EXPECT_EQ(s.getValue(), "d");
    EXPECT_TRUE(empty.setFromString("x"));
    EXPECT_TRUE(quiet.setDynamic("y"));
    // The lines for the empty-default entry and the quiet entry come at trace level, the others at
    // debug.
    EXPECT_EQ(capture.lines(),
              (Lines{"DD: Dynamic value 'K.S' => 'b'", "DD: Dynamic value 'K.S' => 'c'",
                     "TT: Dynamic value 'K.E' => 'x'", "TT: Dynamic value 'K.Q' => 'y'"}));
}

TEST(Set, QuietFlagAndMissingLoggerSilenceChangeLinesButNotWarnings) {
    // For integer entries the quiet flag removes the change lines altogether.
    ConfigIntValue quiet("K.Q", 1, 0, 10, configQuietFlag, 0);
    ConfigIntValue loud("K.L", 1, 0, 10, 0, 0);
    {
        LoggerAt logger("trace");
        testsupport::LogCapture capture;
        EXPECT_TRUE(quiet.setDynamic(2));
        EXPECT_TRUE(quiet.setFromString("3"));
        EXPECT_TRUE(capture.lines().empty());
    }
    // Outside any LoggerAt, warnings go to stdout, naming the key's last part, and the kept value
    // is the 2 set just before.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loud.setFromString("2"));
    EXPECT_FALSE(loud.setFromString("11"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WW: L value '11' is set too high.\n"
              "WW: Illegal value '11' for config setting K.L.  Keeping value '2'\n");
}

TEST(Set, DefaultIsReplacedOnlyByAnAcceptedValue) {
    ConfigIntValue i("K.I", 1, 0, 10, 0, 0);
    // 11 lies above the limit 10, so the default stays 1; an accepted default also becomes the
    // value while nothing was set.
    EXPECT_FALSE(i.setDefault(11));
    EXPECT_EQ(i.defaultValue(), 1);
    EXPECT_TRUE(i.setDefault(7));
    EXPECT_EQ(i.defaultValue(), 7);
    EXPECT_EQ(i.getValue(), 7);
    EXPECT_TRUE(i.isDefault());

    ConfigStringValue s("K.S", "a", {"a", "b"}, 0, 0);
    EXPECT_FALSE(s.setDefault("c"));
    EXPECT_TRUE(s.setDefault("b"));
    EXPECT_EQ(s.defaultText(), "b");
}

TEST(Set, ShellTextsLogAgainstTheExpandedDefault) {
    Poco::Environment::set("HOME", "/h");
    LoggerAt logger("debug");
    testsupport::LogCapture capture;
    ConfigShellStringValue e("K.Sh", "${HOME}/x", 0, 0);
    // The expanded form of the default counts as the default.
    EXPECT_TRUE(e.setText("/h/x"));
    EXPECT_TRUE(e.isDefault());
    EXPECT_TRUE(e.setText("${HOME}/y"));
    EXPECT_FALSE(e.isDefault());
    // toString keeps the unexpanded text, while formatValue shows it expanded in native form.
    EXPECT_EQ(e.toString(), "${HOME}/y");
    EXPECT_EQ(e.formatValue(), nativeForm("/h/y"));
    EXPECT_TRUE(e.setFromString("/z"));
    EXPECT_TRUE(e.setDynamic("/w"));
    EXPECT_EQ(e.valueText(), nativeForm("/w"));
    // After the first set by text the entry is set dynamically: no more change lines.
    EXPECT_EQ(capture.lines(), (Lines{"DD: Dynamic value 'K.Sh' => '${HOME}/y'",
                                      "DD: Dynamic value 'K.Sh' => '/z'"}));
}

TEST(Set, PathTextsStoreTheExpandedFolderWithASeparator) {
    testsupport::TempDir home;
    Poco::Environment::set("HOME", home.path());
    const std::string sep(1, Poco::Path::separator());
    struct Case {
        std::string text;
        std::string stored;
        bool isDefault;
    };
    // Each stored folder is expanded and ends with a separator. An empty text becomes the current
    // folder, and text written right after ${HOME} lands inside the home folder, whose path
    // already ends with a separator.
    const std::vector<Case> cases{
        {"${HOME}", home.path(), true},
        {"", "." + sep, false},
        {"${HOME}logs", home.path() + "logs" + sep, false},
        {nativeForm("/a/b/"), nativeForm("/a/b/"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigShellPathValue e("Client.Paths.LogPath", "${HOME}", 513, topic::OTHER);
        EXPECT_TRUE(e.setText(c.text));
        // For paths toString and valueText both give the expanded folder, unlike shell texts.
        EXPECT_EQ(e.toString(), c.stored);
        EXPECT_EQ(e.valueText(), c.stored);
        EXPECT_EQ(e.isDefault(), c.isDefault);
    }
}
