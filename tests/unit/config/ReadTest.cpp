/*
 * Tests how configuration entries read their values from the XML held by a ConfigFixture. It
 * covers which of several elements applies, how boolean, integer and text values are parsed and
 * checked, when the default is used instead, and how deprecated keys and later files take part. It
 * also covers how guest twin entries are made. Each case builds a fixture, then constructs a fresh
 * entry or reads a shared one such as vhServerPortEntry. It checks getValue, foundInConfiguration
 * or isInvalid together with the warnings, which reach either the captured log or stdout.
 */
#include "ConfigTestSupport.h"
#include "config/ConfigShellStringValue.h"
#include "config/EntryRegistry.h"
#include "config/SystemEntries.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;
using configtest::xml;

namespace {

// Wraps body in the Client.VirtualHere section that the boolean and port cases read.
std::string virtualHere(const std::string& body) {
    return xml("<Client><VirtualHere>" + body + "</VirtualHere></Client>");
}

} // namespace

TEST(Read, ValueWrittenForThisSystemWinsOverTheNeutralOne) {
    struct Case {
        const char* body;
        bool enabled;
    };
    // The expectations take OS="Windows" as this system and OS="Linux" as another: the matching
    // element wins in either order, OS="" counts as neutral, and a value written only for another
    // system is ignored so the default true applies.
    const std::vector<Case> cases{
        {R"(<Enabled OS="Windows">false</Enabled><Enabled>true</Enabled>)", false},
        {R"(<Enabled>true</Enabled><Enabled OS="Windows">false</Enabled>)", false},
        {R"(<Enabled>false</Enabled>)", false},
        {R"(<Enabled OS="">false</Enabled>)", false},
        {R"(<Enabled OS="">true</Enabled><Enabled OS="Windows">false</Enabled>)", false},
        {R"(<Enabled OS="Linux">false</Enabled><Enabled OS="">true</Enabled>)", true},
        {R"(<Enabled OS="Linux">false</Enabled>)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        testsupport::ConfigFixture fixture(virtualHere(c.body));
        ConfigBoolValue e("Client.VirtualHere.Enabled", true, 258, topic::VH);
        EXPECT_EQ(e.getValue(), c.enabled);
    }
    // Integer entries follow the same rule: the Windows port 18000 beats the neutral 17000.
    testsupport::ConfigFixture fixture(virtualHere(
        R"(<ServerPort OS="Windows">18000</ServerPort><ServerPort>17000</ServerPort>)"));
    EXPECT_EQ(vhServerPortEntry.getValue(), 18000);
}

TEST(Read, BooleanTextsAttributeFormAndDefault) {
    struct Case {
        const char* body;
        bool defaultValue;
        bool expected;
    };
    // 'default' gives the entry's own default yet still counts as found; the other texts give true
    // or false whatever the default, and TRUE shows that case does not matter.
    const std::vector<Case> cases{
        {"<Enabled>default</Enabled>", true, true}, {"<Enabled>default</Enabled>", false, false},
        {"<Enabled>yes</Enabled>", false, true},    {"<Enabled>on</Enabled>", false, true},
        {"<Enabled>1</Enabled>", false, true},      {"<Enabled>TRUE</Enabled>", false, true},
        {"<Enabled>no</Enabled>", true, false},     {"<Enabled>off</Enabled>", true, false},
        {"<Enabled>0</Enabled>", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        testsupport::ConfigFixture fixture(virtualHere(c.body));
        ConfigBoolValue e("Client.VirtualHere.Enabled", c.defaultValue, 0, topic::VH);
        EXPECT_EQ(e.getValue(), c.expected);
        EXPECT_TRUE(e.foundInConfiguration());
    }

    // A boolean can also be written as an attribute of its parent element.
    testsupport::ConfigFixture attribute(xml(R"(<Client><VirtualHere Enabled="false"/></Client>)"));
    ConfigBoolValue fromAttribute("Client.VirtualHere.Enabled", true, 0, topic::VH);
    EXPECT_FALSE(fromAttribute.getValue());
    EXPECT_TRUE(fromAttribute.foundInConfiguration());
}

TEST(Read, ElementIsPreferredToTheAttributeAndOnlyBooleansUseAttributes) {
    // The element wins over the attribute for the boolean, while the integer ignores its attribute
    // entirely and reports not found.
    testsupport::ConfigFixture fixture(xml(
        R"(<Client><VirtualHere Enabled="false" ServerPort="1"><Enabled>true</Enabled></VirtualHere></Client>)"));
    ConfigBoolValue enabled("Client.VirtualHere.Enabled", false, 0, topic::VH);
    EXPECT_TRUE(enabled.getValue());
    ConfigIntValue port("Client.VirtualHere.ServerPort", 17570, 1, 65536, 0, topic::VH);
    EXPECT_EQ(port.getValue(), 17570);
    EXPECT_FALSE(port.foundInConfiguration());
}

TEST(Read, ValueOutsideLimitsWarnsOnTheConsoleAndUsesTheDefault) {
    struct Case {
        const char* value;
        const char* output;
    };
    // The limits are 16384 to 33554432, so 1000 is too low and 33554433 one too high; both
    // warnings go to stdout, the default 24576 is returned and the entry is marked invalid.
    const std::vector<Case> cases{
        {"1000", "WW: FileSize value '1000' is set too low.\n"
                 "WW: Illegal value '1000' for config setting Client.Log.FileSize.  Using default "
                 "value '24576'\n"},
        {"33554433", "WW: FileSize value '33554433' is set too high.\n"
                     "WW: Illegal value '33554433' for config setting Client.Log.FileSize.  Using "
                     "default value '24576'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        testsupport::ConfigFixture fixture(
            xml(std::string("<Client><Log><FileSize>") + c.value + "</FileSize></Log></Client>"));
        ConfigIntValue e("Client.Log.FileSize", 24576, 16384, 33554432, 258, topic::OTHER);
        testing::internal::CaptureStdout();
        const int value = e.getValue();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(value, 24576);
        EXPECT_TRUE(e.isInvalid());
    }
}

TEST(Read, TextsThatAreNoNumberOrBooleanFallBackToTheDefault) {
    struct Case {
        const char* body;
        const char* warning;
    };
    // Each case holds one element, so only one of the four entries meets an illegal text and
    // exactly one warning is logged. Numbers allow no surrounding blanks, 'default' is not special
    // for integers, and a text naming its own key is refused for every kind of entry.
    const std::vector<Case> cases{
        {"<Port> 18000 </Port>",
         "WW: Illegal value ' 18000 ' for config setting K.Port.  Using default value '17570'"},
        {"<Port></Port>",
         "WW: Illegal value '' for config setting K.Port.  Using default value '17570'"},
        {"<Port>default</Port>",
         "WW: Illegal value 'default' for config setting K.Port.  Using default value '17570'"},
        {"<Port>0x</Port>",
         "WW: Illegal value '0x' for config setting K.Port.  Using default value '17570'"},
        {"<Port>${K.Port}</Port>",
         "WW: Illegal value '${K.Port}' for config setting K.Port.  Using default value '17570'"},
        {"<Flag>maybe</Flag>",
         "WW: Illegal value 'maybe' for config setting K.Flag.  Using default value 'true'"},
        {"<Flag></Flag>",
         "WW: Illegal value '' for config setting K.Flag.  Using default value 'true'"},
        {"<Text>${K.Text}</Text>",
         "WW: Illegal value '${K.Text}' for config setting K.Text.  Using default value 'd'"},
        {"<Shell>${K.Shell}</Shell>",
         "WW: Illegal value '${K.Shell}' for config setting K.Shell.  Using default value 'd'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        testsupport::ConfigFixture fixture(xml("<K>" + std::string(c.body) + "</K>"));
        testsupport::LogCapture capture;
        ConfigIntValue port("K.Port", 17570, 1, 65536, 0, 0);
        ConfigBoolValue flag("K.Flag", true, 0, 0);
        ConfigStringValue text("K.Text", "d", {}, 0, 0);
        ConfigShellStringValue shell("K.Shell", "d", 0, 0);
        EXPECT_EQ(port.getValue(), 17570);
        EXPECT_TRUE(flag.getValue());
        EXPECT_EQ(text.getValue(), "d");
        EXPECT_EQ(shell.getValue(), "d");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.warning});
        EXPECT_EQ(port.isInvalid() || flag.isInvalid() || text.isInvalid() || shell.isInvalid(),
                  true);
    }
}

TEST(Read, TextsAreComparedExactlyWithTheAllowedList) {
    struct Case {
        const char* value;
        const char* expected;
        bool warned;
    };
    // The allowed list is matched exactly, so 'Verbose' and the empty text are refused and
    // 'information' is used with a warning.
    const std::vector<Case> cases{
        {"verbose", "verbose", false},
        {"Verbose", "information", true},
        {"none", "none", false},
        {"", "information", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        testsupport::ConfigFixture fixture(
            xml(std::string("<Server><Log><Level>") + c.value + "</Level></Log></Server>"));
        testsupport::LogCapture capture;
        // Takes the shared level entry's choices so the list is the real one.
        ConfigStringValue level("Server.Log.Level", "information", *logLevelEntry.choices(), 130,
                                topic::OTHER);
        EXPECT_EQ(level.getValue(), c.expected);
        EXPECT_EQ(level.isInvalid(), c.warned);
        EXPECT_EQ(capture.has("WW: Illegal value '" + std::string(c.value) +
                              "' for config setting Server.Log.Level.  Using default value "
                              "'information'"),
                  c.warned);
    }
    // Without an allowed list 'default' is an ordinary text, unlike for booleans.
    testsupport::ConfigFixture fixture(xml("<K><S>default</S></K>"));
    ConfigStringValue free("K.S", "x", {}, 0, 0);
    EXPECT_EQ(free.getValue(), "default");
}

TEST(Read, RegistrationAfterASetKeepsTheSetValue) {
    testsupport::ConfigFixture fixture(xml("<Server><Log><Level>error</Level></Log></Server>"));
    ConfigStringValue e("Server.Log.Level", "information", {"debug", "error", "information"}, 130,
                        topic::OTHER);
    // A value set before registration survives it: the file's 'error' does not replace 'debug',
    // though the entry still reports being found in the configuration.
    EXPECT_TRUE(e.setFromString("debug"));
    EXPECT_TRUE(e.registerEntry(0));
    EXPECT_EQ(e.getValue(), "debug");
    EXPECT_TRUE(e.foundInConfiguration());
}

TEST(Read, DeprecatedKeyIsReadInPlaceOfItsNewKey) {
    const std::string warning = "WW: Config file property 'Server.LogLevel' is deprecated as of "
                                "v15.0.2. Use 'Server.Log.Level' instead.";
    {
        // Only the deprecated Server.LogLevel is present, so it is read for Server.Log.Level with
        // one deprecation warning.
        testsupport::ConfigFixture fixture(xml("<Server><LogLevel>debug</LogLevel></Server>"));
        testsupport::LogCapture capture;
        EXPECT_EQ(logLevelEntry.getValue(), "debug");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{warning});
        EXPECT_TRUE(logLevelEntry.foundInConfiguration());
    }
    // With both keys present the new key's 'error' wins and nothing is logged.
    testsupport::ConfigFixture fixture(
        xml("<Server><LogLevel>debug</LogLevel><Log><Level>error</Level></Log></Server>"));
    testsupport::LogCapture capture;
    ConfigStringValue fresh("Server.Log.Level", "information", *logLevelEntry.choices(), 130,
                            topic::OTHER);
    EXPECT_EQ(fresh.getValue(), "error");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Read, FileLoadedLaterWinsAtEqualPriority) {
    // The installation's file is loaded first, the home folder's second.
    testsupport::ConfigFixture fixture(
        virtualHere("<ServerPort>18000</ServerPort><ServerName>install</ServerName>"));
    // The added file overrides ServerName only; ServerPort, which it lacks, still comes from the
    // first file.
    fixture.addXml(virtualHere("<ServerName>home</ServerName>"));
    EXPECT_EQ(vhServerNameEntry.getValue(), "home");
    EXPECT_EQ(vhServerPortEntry.getValue(), 18000);
}

TEST(Read, GuestTwinIsMadeForFlaggedServerKeys) {
    testsupport::ConfigFixture fixture(xml("<Server><Test><Value>5</Value></Test></Server>"));
    // configGuestTwinFlag makes the entry register a twin under the guest server key, flagged as
    // both twin and guest, with all options off.
    ConfigIntValue e("Server.Test.Value", 3, 1, 9, configGuestTwinFlag, topic::OTHER);
    EXPECT_EQ(e.getValue(), 5);
    auto* twin = findConfigEntry("Server.MultiSession.GuestServer.Test.Value");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->flags(), configGuestTwinFlag | configGuestEntryFlag);
    EXPECT_EQ(twin->options(), (std::array<bool, 4>{false, false, false, false}));
    // The configuration holds the default 3 under the guest key, not the 5 read for the main key.
    EXPECT_EQ(fixture.configuration().getString("Server.MultiSession.GuestServer.Test.Value"), "3");

    // guestSwitch is shared state: while it is true, a new flagged entry reads the guest key, here
    // 7, so it is cleared again before the test goes on.
    guestSwitch = true;
    fixture.addXml(xml("<Server><MultiSession><GuestServer><Test><Value>7</Value></Test>"
                       "</GuestServer></MultiSession></Server>"));
    ConfigIntValue guestRead("Server.Test.Value", 3, 1, 9, configGuestTwinFlag, topic::OTHER);
    EXPECT_EQ(guestRead.getValue(), 7);
    guestSwitch = false;

    // guestKey maps only keys that start with Server.; others give an empty text, even with a
    // Server part further in.
    EXPECT_EQ(guestKey("Server.Log.Level"), "Server.MultiSession.GuestServer.Log.Level");
    EXPECT_EQ(guestKey("Client.Log.Format"), "");
    EXPECT_EQ(guestKey("Client.Server.X"), "");
}
