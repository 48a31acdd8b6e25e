/*
 * Tests the table that maps deprecated configuration keys to their replacements, and the lookup
 * that falls back to an old key. Each table row carries its warning text and warn flag.
 * resolveDeprecatedKey returns the key to read and reports through its bool whether a replacement
 * was used. A shell string entry reads the old key's value, with one warning, only when the new
 * key is absent.
 */
#include "config/DeprecatedKeys.h"
#include "ConfigTestSupport.h"
#include "config/ConfigShellStringValue.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;
using configtest::xml;
using Lines = std::vector<std::string>;

// The table must hold exactly 47 rows. The version named in each warning depends on the row index:
// row 0 and rows 41 to 45 differ from the rest.
TEST(DeprecatedKeys, TableRowsAndTheirWarnings) {
    const auto& table = deprecatedPropertyTable();
    ASSERT_EQ(table.size(), 47u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.oldKey);
        const std::string version = i == 0                 ? "v8.2.0"
                                    : (i >= 41 && i <= 45) ? "v15.0.3"
                                                           : "v15.0.2";
        const std::string opening = i == 38 ? "Config fil e property '" : "Config file property '";
        EXPECT_EQ(row.warningText, opening + row.oldKey + "' is deprecated as of " + version +
                                       ". Use '" + row.newKey + "' instead.");
        EXPECT_EQ(row.warnFlag, "true");
    }
    EXPECT_EQ(table[3].oldKey, "Server.LogFile");
    EXPECT_EQ(table[5].newKey, "Server.Log.Level");
    EXPECT_EQ(table[10].newKey, "Server.X11.DisplayMananger");
    EXPECT_EQ(table[38].oldKey, "Server.MultiUser.HostReconnectInterval");
    EXPECT_EQ(table[44].newKey, "Server.Misc.IdleUserTimeout");
    EXPECT_EQ(table[46].oldKey, "Server.SystemLog");
}

// Each case loads a <Server> body and looks up a key, and the first old key present in table order
// wins. So an entry with several old keys picks UseSystemLog over SystemLog, and one old key can
// answer for more than one new key. Unknown keys, keys whose old form is absent, and keys in a
// different case come back unchanged with found set to false.
TEST(DeprecatedKeys, LookUpFollowsTheTableOrder) {
    struct Case {
        const char* body;
        const char* key;
        const char* answer;
        bool found;
    };
    const std::vector<Case> cases{
        {"<Log><UseSystemLog>1</UseSystemLog></Log><SystemLog>0</SystemLog>",
         "Server.Log.SystemLog.Enabled", "Server.Log.UseSystemLog", true},
        {"<SystemLog>0</SystemLog>", "Server.Log.SystemLog.Enabled", "Server.SystemLog", true},
        {"<LocalHostAccessLimited>1</LocalHostAccessLimited>", "Server.Misc.IdleUserTimeout",
         "Server.LocalHostAccessLimited", true},
        {"<LocalHostAccessLimited>1</LocalHostAccessLimited>", "Server.Misc.LocalHostRestricted",
         "Server.LocalHostAccessLimited", true},
        {"<LogLevel>debug</LogLevel>", "server.log.level", "server.log.level", false},
        {"", "Server.Log.Level", "Server.Log.Level", false},
        {"<LogLevel>debug</LogLevel>", "Client.Unknown", "Client.Unknown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.body);
        testsupport::ConfigFixture fixture(xml(std::string("<Server>") + c.body + "</Server>"));
        testsupport::LogCapture capture;
        // found starts opposite to the expected answer, so the assertion proves that the call
        // wrote it.
        bool found = !c.found;
        EXPECT_EQ(resolveDeprecatedKey(c.key, found, true), c.answer);
        EXPECT_EQ(found, c.found);
        // Only a hit logs, and only once. The second call, with the warn flag false, must log
        // nothing even on a hit.
        EXPECT_EQ(capture.lines().size(), c.found ? 1u : 0u);
        capture.clear();
        resolveDeprecatedKey(c.key, found, false);
        EXPECT_TRUE(capture.lines().empty());
    }
}

// With both keys present, the new one is read silently. With only the old key present, its value
// is used and the deprecation warning is logged.
TEST(DeprecatedKeys, NewKeyPresentIsReadWithoutWarning) {
    testsupport::ConfigFixture fixture(
        xml("<Server><LogFile>old.log</LogFile><Log><FileName>new.log</FileName></Log></Server>"));
    testsupport::LogCapture capture;
    ConfigShellStringValue fileName("Server.Log.FileName", "velmora-client.log", 258, topic::OTHER);
    EXPECT_EQ(fileName.getValue(), "new.log");
    EXPECT_TRUE(capture.lines().empty());

    testsupport::ConfigFixture oldOnly(xml("<Server><LogFile>old.log</LogFile></Server>"));
    ConfigShellStringValue fromOld("Server.Log.FileName", "velmora-client.log", 258, topic::OTHER);
    EXPECT_EQ(fromOld.getValue(), "old.log");
    EXPECT_EQ(capture.lines(), Lines{"WW: Config file property 'Server.LogFile' is deprecated as "
                                     "of v15.0.2. Use 'Server.Log.FileName' instead."});
}
