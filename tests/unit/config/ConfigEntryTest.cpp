/*
 * Tests single configuration entries: how a dotted key is split, the state of a fresh entry,
 * integer limits, type codes and text forms, and forced-off booleans. It also covers caching of
 * the read value and what registration and publishing do. Entries read from the XML that
 * ConfigFixture loads, and a value once read is kept even when more XML is added later.
 */
#include "ConfigTestSupport.h"
#include "config/ConfigBoolValue.h"
#include "config/ConfigIntValue.h"
#include "config/ConfigShellStringValue.h"
#include "config/ConfigStringValue.h"
#include "config/EntryRegistry.h"
#include "support/ConfigFixture.h"
#include "support/PlatformPaths.h"
#include "support/TestSupport.h"

#include <Poco/Environment.h>
#include <gtest/gtest.h>

using namespace zon;
using configtest::xml;

// The key is split at every dot with no trimming, so empty and space-padded components survive.
// The parent is the key without its last component; for example, "a..b" gives the parent "a.".
TEST(ConfigEntry, KeyIsSplitIntoComponentsAndParentPath) {
    struct Case {
        const char* key;
        std::vector<std::string> components;
        const char* parent;
        const char* last;
    };
    const std::vector<Case> cases{
        {"Client.Log.Format", {"Client", "Log", "Format"}, "Client.Log", "Format"},
        {"Single", {"Single"}, "", "Single"},
        {"a..b", {"a", "", "b"}, "a.", "b"},
        {" a . b", {" a ", " b"}, " a ", " b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ConfigStringValue e(c.key, "", {}, 0, 0);
        EXPECT_EQ(e.keyComponents(), c.components);
        EXPECT_EQ(e.componentCount(), static_cast<int>(c.components.size()));
        EXPECT_EQ(e.parentPath(), c.parent);
        EXPECT_EQ(e.lastComponent(), c.last);
    }
}

// A new entry counts as changed and default, but not as loaded, registered, dynamic, invalid or
// busy. Only the first option flag is set, there is no callback, and the guest default equals the
// default of 5.
TEST(ConfigEntry, FreshEntryState) {
    ConfigIntValue e("A.B", 5, 1, 9, 257, topic::VH);
    EXPECT_TRUE(e.isChanged());
    EXPECT_TRUE(e.isDefault());
    EXPECT_FALSE(e.isLoaded());
    EXPECT_FALSE(e.isRegistered());
    EXPECT_FALSE(e.isSetDynamically());
    EXPECT_FALSE(e.isInvalid());
    EXPECT_FALSE(e.isBusy());
    EXPECT_TRUE(e.showValue());
    EXPECT_EQ(e.options(), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(e.changeCallback(), nullptr);
    EXPECT_EQ(e.guestDefault(), 5);
    EXPECT_EQ(e.formatValue(), "5");
}

// With both sides open, the no-limit value reads back as -42 for both minimum and maximum. With
// only an upper bound of 10, any low value passes, 11 is refused and 10 is accepted.
TEST(ConfigEntry, IntegerLimitsOpenOnASideWithMinus42) {
    ConfigIntValue both("K.Both", 0, configNoLimit, configNoLimit, 0, 0);
    EXPECT_FALSE(both.hasLimits());
    EXPECT_EQ(both.minimum(), -42);
    EXPECT_EQ(both.maximum(), -42);

    ConfigIntValue upper("K.Upper", 0, configNoLimit, 10, 0, 0);
    EXPECT_TRUE(upper.hasLimits());
    EXPECT_TRUE(upper.setDynamic(-100000));
    EXPECT_FALSE(upper.setDynamic(11));
    EXPECT_TRUE(upper.setDynamic(10));
    EXPECT_EQ(upper.getValue(), 10);
}

// Shell string and path entries share the string type code 0 and have no choices. Their default
// text and toString keep the ${HOME} reference, while formatValue expands it using HOME set to /h.
TEST(ConfigEntry, TypeCodesAndTexts) {
    ConfigBoolValue b("K.B", true, 0, 0);
    ConfigIntValue i("K.I", -7, configNoLimit, configNoLimit, 0, 0);
    ConfigStringValue s("K.S", "x", {"x", "y"}, 0, 0);
    ConfigShellStringValue sh("K.Sh", "${HOME}/a", 0, 0);
    ConfigShellPathValue p("K.P", "${HOME}", 0, 0);
    EXPECT_EQ(b.typeCode(), 3);
    EXPECT_EQ(i.typeCode(), 1);
    EXPECT_EQ(s.typeCode(), 0);
    EXPECT_EQ(sh.typeCode(), 0);
    EXPECT_EQ(p.typeCode(), 0);
    EXPECT_EQ(b.toString(), "true");
    EXPECT_EQ(i.toString(), "-7");
    EXPECT_EQ(s.toString(), "x");
    EXPECT_EQ(b.choices(), nullptr);
    EXPECT_FALSE(sh.hasChoices());

    Poco::Environment::set("HOME", "/h");
    EXPECT_EQ(sh.defaultText(), "${HOME}/a");
    EXPECT_EQ(sh.toString(), "${HOME}/a");
    EXPECT_EQ(sh.formatValue(), testsupport::nativeForm("/h/a"));
    EXPECT_EQ(p.defaultText(), "${HOME}");
}

// Forcing the entry off changes only what getValue answers; storedValue still returns the true the
// entry was made with.
TEST(ConfigEntry, ForcedOffBooleanAnswersFalseButKeepsItsValue) {
    testsupport::ConfigFixture fixture;
    ConfigBoolValue e("K.B", true, 0, 0);
    e.setForcedOff(true);
    EXPECT_FALSE(e.getValue());
    EXPECT_TRUE(e.storedValue());
}

// The first getValue reads 7 and marks the entry as loaded, so the 8 added afterwards is never
// read.
TEST(ConfigEntry, ValueIsReadOnceAndCached) {
    testsupport::ConfigFixture fixture(xml("<K><I>7</I></K>"));
    ConfigIntValue e("K.I", 1, configNoLimit, configNoLimit, 0, 0);
    EXPECT_EQ(e.getValue(), 7);
    EXPECT_TRUE(e.isLoaded());
    fixture.addXml(xml("<K><I>8</I></K>"));
    EXPECT_EQ(e.getValue(), 7);
}

// The first registration reads "bad", which is not among the choices a and b, so it answers false.
// The entry is registered anyway, and registerEntry(2) leaves only the second option flag set.
TEST(ConfigEntry, SecondRegistrationNeitherReadsNorRegisters) {
    testsupport::ConfigFixture fixture(xml("<K><S>bad</S></K>"));
    ConfigStringValue e("K.S", "a", {"a", "b"}, 0, 0);
    EXPECT_FALSE(e.registerEntry(2));
    EXPECT_TRUE(e.isRegistered());
    EXPECT_EQ(e.options(), (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(entryRegistry().size(), 1u);

    testsupport::LogCapture capture;
    // A second registration, now with valid XML, neither rereads nor logs nor adds a registry row,
    // so the value stays the default "a".
    fixture.addXml(xml("<K><S>b</S></K>"));
    EXPECT_FALSE(e.registerEntry(1));
    EXPECT_EQ(e.getValue(), "a");
    EXPECT_EQ(entryRegistry().size(), 1u);
    EXPECT_TRUE(capture.lines().empty());
}

// registerInline both reads the value 3 and registers the entry under its key, and the option
// flags stay as they were on the fresh entry.
TEST(ConfigEntry, InlineRegistrationReadsAndRegisters) {
    testsupport::ConfigFixture fixture(xml("<K><I>3</I></K>"));
    ConfigIntValue e("K.I", 1, configNoLimit, configNoLimit, 0, 0);
    EXPECT_TRUE(e.registerInline());
    EXPECT_EQ(e.getValue(), 3);
    EXPECT_EQ(findConfigEntry("K.I"), &e);
    EXPECT_EQ(e.options(), (std::array<bool, 4>{true, false, false, false}));
}

TEST(ConfigEntry, PublishWritesTheValueText) {
    testsupport::ConfigFixture fixture;
    Poco::Environment::set("HOME", "/h");
    ConfigShellStringValue e("K.Sh", "${HOME}/x", 0, 0);
    // publish writes the expanded text into the configuration. publishDefault writes the default
    // text, so after setDynamic(5) the key still reads 4.
    e.publish();
    EXPECT_EQ(fixture.configuration().getString("K.Sh"), testsupport::nativeForm("/h/x"));

    ConfigIntValue i("K.I", 4, configNoLimit, configNoLimit, 0, 0);
    i.publishDefault(fixture.configuration());
    EXPECT_EQ(fixture.configuration().getString("K.I"), "4");
    i.setDynamic(5);
    i.publishDefault(fixture.configuration());
    EXPECT_EQ(fixture.configuration().getString("K.I"), "4");
}
