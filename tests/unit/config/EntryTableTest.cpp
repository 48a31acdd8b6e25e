/*
 * Checks the program's predefined configuration entries against a table of key, type code, default
 * text, limits, allowed choices, flags and topic. Global entries are compared directly. Folder
 * entries exist only after initPaths runs against a prepared home and application folder. The log
 * file name entry is created by logFileNameEntry and then found through the registry.
 */
#include "ConfigTestSupport.h"
#include "app/daemon/DaemonLog.h"
#include "config/ConfigShellStringValue.h"
#include "config/EntryRegistry.h"
#include "config/FolderEntries.h"
#include "config/SystemEntries.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <Poco/Environment.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>

using namespace zon;

namespace {

// One expected entry. minimum and maximum use noLimit for an open side, and allowed is empty when
// the entry accepts any text.
struct EntryRow {
    ConfigEntry* entry;
    const char* key;
    int typeCode;
    std::string defaultText;
    int minimum;
    int maximum;
    std::vector<std::string> allowed;
    int flags;
    TopicMask topic;
};

// The allowed texts of the log level entry, in the order choices() must return them.
const std::vector<std::string> levels{"trace",   "debug", "verbose",  "information", "notice",
                                      "warning", "error", "critical", "fatal",       "none"};
constexpr int noLimit = configNoLimit;

// Compares every column of a row. hasLimits is expected true when either bound is set, and
// hasChoices when the allowed list is non-empty. choices() is dereferenced only in that case,
// because an entry without choices can return null.
void expectRow(const EntryRow& row) {
    SCOPED_TRACE(row.key);
    ConfigEntry& e = *row.entry;
    EXPECT_EQ(e.key(), row.key);
    EXPECT_EQ(e.typeCode(), row.typeCode);
    EXPECT_EQ(e.defaultText(), row.defaultText);
    EXPECT_EQ(e.minimum(), row.minimum);
    EXPECT_EQ(e.maximum(), row.maximum);
    EXPECT_EQ(e.hasLimits(), row.minimum != noLimit || row.maximum != noLimit);
    EXPECT_EQ(e.hasChoices(), !row.allowed.empty());
    if (!row.allowed.empty()) {
        EXPECT_EQ(*e.choices(), row.allowed);
    }
    EXPECT_EQ(e.flags(), row.flags);
    EXPECT_EQ(e.topicMask(), row.topic);
}

} // namespace

// Among these rows, only the two ports, the log file number and the log file size carry limits,
// and only the log level entry has choices.
TEST(EntryTable, GlobalEntriesCarryTheirDefaultsLimitsFlagsAndTopics) {
    // clang-format off
    const std::vector<EntryRow> rows{
        {&vhDebugEnabledEntry, "Client.VirtualHere.Debug.Enabled", 3, "false", noLimit, noLimit, {}, 257, topic::VH},
        {&vhAllowGuestConnectionsEntry, "Client.VirtualHere.AllowGuestConnections", 3, "false", noLimit, noLimit, {}, 262, topic::VH},
        {&vhEnabledEntry, "Client.VirtualHere.Enabled", 3, "true", noLimit, noLimit, {}, 258, topic::VH},
        {&vhCreateClientLogEntry, "Client.VirtualHere.CreateClientLog", 3, "true", noLimit, noLimit, {}, 262, topic::VH},
        {&vhCreateServerLogEntry, "Client.VirtualHere.CreateServerLog", 3, "true", noLimit, noLimit, {}, 262, topic::VH},
        {&vhInstallServiceEntry, "Client.VirtualHere.InstallService", 3, "true", noLimit, noLimit, {}, 257, topic::VH},
        {&vhClientPortEntry, "Client.VirtualHere.ClientPort", 1, "17574", 1, 65536, {}, 1, topic::VH},
        {&vhServerPortEntry, "Client.VirtualHere.ServerPort", 1, "17570", 1, 65536, {}, 257, topic::VH},
        {&vhServerNameEntry, "Client.VirtualHere.ServerName", 0, "", noLimit, noLimit, {}, 257, topic::VH},
        {&vhIgnoreVersionMismatchEntry, "Client.VirtualHere.IgnoreVersionMismatch", 3, "false", noLimit, noLimit, {}, 262, topic::VH},
        {&httpSessionCookieNameEntry, "Client.HTTPSessionCookieName", 0, "httpSID", noLimit, noLimit, {}, 513, topic::NET},
        {&sessionCookieNameEntry, "Client.SessionCookieName", 0, "SID", noLimit, noLimit, {}, 513, topic::NET},
        {&libAvDirectoryEntry, "Client.LibAvDirectory", 0, "", noLimit, noLimit, {}, 257, topic::DECODER},
        {&componentsDebugEntry, "Client.Debug.ComponentsDebug", 0, "", noLimit, noLimit, {}, 262, topic::OTHER},
        {&componentsTraceEntry, "Client.Debug.ComponentsTrace", 0, "", noLimit, noLimit, {}, 262, topic::OTHER},
        {&componentsVerboseEntry, "Client.Debug.ComponentsVerbose", 0, "", noLimit, noLimit, {}, 262, topic::OTHER},
        {&logFormatEntry, "Client.Log.Format", 0, "%Y-%m-%d %H:%M:%S.%i:%q%q:(%I):%t", noLimit, noLimit, {}, 262, topic::OTHER},
        {&logLevelEntry, "Server.Log.Level", 0, "information", noLimit, noLimit, levels, 130, topic::OTHER},
        {&logFileNumberEntry, "Client.Log.FileNumber", 1, "4", 1, 32, {}, 262, topic::OTHER},
        {&logFileSizeEntry, "Client.Log.FileSize", 1, "24576", 16384, 33554432, {}, 258, topic::OTHER},
    };
    // clang-format on
    for (const auto& row : rows)
        expectRow(row);
}

// application.dir and HOME are set before initPaths so that the folder entries derive from the
// temporary folder. The config path is the home folder and the bin path is the application folder.
// The log path keeps the unexpanded ${HOME}, and the run path is the relative run folder with the
// native separator.
TEST(EntryTable, FolderEntriesAreMadeWithTheirDefaults) {
    testsupport::TempDir home;
    testsupport::ConfigFixture fixture;
    fixture.set("application.dir", home.path() + "prog/");
    Poco::Environment::set("HOME", home.path());
    ZonBaseConfig::initPaths();
    // Built from the platform separator so the expected run path matches on each platform.
    const std::string sep(1, Poco::Path::separator());
    // clang-format off
    const std::vector<EntryRow> rows{
        {cnfPathEntry, "Client.Paths.CnfPath", 0, home.path(), noLimit, noLimit, {}, 513, topic::OTHER},
        {binPathEntry, "Client.Paths.BinPath", 0, home.path() + "prog/", noLimit, noLimit, {}, 513, topic::OTHER},
        {logPathEntry, "Client.Paths.LogPath", 0, "${HOME}", noLimit, noLimit, {}, 513, topic::OTHER},
        {runPathEntry, "Client.Paths.RunPath", 0, "run" + sep, noLimit, noLimit, {}, 513, topic::OTHER},
    };
    // clang-format on
    for (const auto& row : rows)
        expectRow(row);
}

TEST(EntryTable, LogFileNameEntryIsMadeWithItsDefault) {
    testsupport::ConfigFixture fixture;
    // Calling logFileNameEntry with an empty argument puts the entry in the registry, where it is
    // then fetched by key. The ASSERT stops the test before a null entry could be dereferenced.
    logFileNameEntry("");
    ConfigEntry* entry = findConfigEntry("Server.Log.FileName");
    ASSERT_NE(entry, nullptr);
    expectRow({entry,
               "Server.Log.FileName",
               0,
               "velmora-client.log",
               noLimit,
               noLimit,
               {},
               258,
               topic::OTHER});
}
