/*
 * Defines the configuration entries of fixed keys as namespace-scope globals. Each is given its
 * key, a default, then either a range or a list of accepted texts, then a flag mask and a topic.
 * Within this file they are constructed in the order written. Across files, the language leaves
 * the order of static construction unspecified, so another file's static initializers must not
 * rely on these objects.
 */
#include "config/SystemEntries.h"

namespace zon {

namespace {
// These are the lower and upper bounds passed to both port entries.
constexpr int firstPort = 1;
constexpr int lastPort = 65536;
} // namespace

// Flags are combined with bitwise or, and the mask differs from entry to entry. This entry and
// vhInstallServiceEntry use 100|01, while the guest, log and version-mismatch entries use
// 100|04|02.
ConfigBoolValue vhDebugEnabledEntry("Client.VirtualHere.Debug.Enabled", false,
                                    configCarriedFlag100 | configCarriedFlag01, topic::VH);
ConfigBoolValue vhAllowGuestConnectionsEntry("Client.VirtualHere.AllowGuestConnections", false,
                                             configCarriedFlag100 | configCarriedFlag04 |
                                                 configCarriedFlag02,
                                             topic::VH);
ConfigBoolValue vhEnabledEntry("Client.VirtualHere.Enabled", true,
                               configCarriedFlag100 | configCarriedFlag02, topic::VH);
ConfigBoolValue vhCreateClientLogEntry("Client.VirtualHere.CreateClientLog", true,
                                       configCarriedFlag100 | configCarriedFlag04 |
                                           configCarriedFlag02,
                                       topic::VH);
ConfigBoolValue vhCreateServerLogEntry("Client.VirtualHere.CreateServerLog", true,
                                       configCarriedFlag100 | configCarriedFlag04 |
                                           configCarriedFlag02,
                                       topic::VH);
ConfigBoolValue vhInstallServiceEntry("Client.VirtualHere.InstallService", true,
                                      configCarriedFlag100 | configCarriedFlag01, topic::VH);
// The client port carries only configCarriedFlag01, whereas the server port below also carries
// configCarriedFlag100. Both have defaults that lie inside the shared bounds.
ConfigIntValue vhClientPortEntry("Client.VirtualHere.ClientPort", 17574, firstPort, lastPort,
                                 configCarriedFlag01, topic::VH);
ConfigIntValue vhServerPortEntry("Client.VirtualHere.ServerPort", 17570, firstPort, lastPort,
                                 configCarriedFlag100 | configCarriedFlag01, topic::VH);
// The empty braces fill the slot where logLevelEntry passes its list of accepted texts, and the
// default is an empty string.
ConfigStringValue vhServerNameEntry("Client.VirtualHere.ServerName", "", {},
                                    configCarriedFlag100 | configCarriedFlag01, topic::VH);
ConfigBoolValue vhIgnoreVersionMismatchEntry("Client.VirtualHere.IgnoreVersionMismatch", false,
                                             configCarriedFlag100 | configCarriedFlag04 |
                                                 configCarriedFlag02,
                                             topic::VH);

// The two cookie-name entries carry the same mask, 200|01, as the folder entries made in
// ZonBaseConfig.cpp.
ConfigStringValue httpSessionCookieNameEntry("Client.HTTPSessionCookieName", "httpSID", {},
                                             configCarriedFlag200 | configCarriedFlag01,
                                             topic::NET);
ConfigStringValue sessionCookieNameEntry("Client.SessionCookieName", "SID", {},
                                         configCarriedFlag200 | configCarriedFlag01, topic::NET);
ConfigStringValue libAvDirectoryEntry("Client.LibAvDirectory", "", {},
                                      configCarriedFlag100 | configCarriedFlag01, topic::DECODER);
ConfigStringValue componentsDebugEntry("Client.Debug.ComponentsDebug", "", {},
                                       configCarriedFlag100 | configCarriedFlag04 |
                                           configCarriedFlag02,
                                       topic::OTHER);
ConfigStringValue componentsTraceEntry("Client.Debug.ComponentsTrace", "", {},
                                       configCarriedFlag100 | configCarriedFlag04 |
                                           configCarriedFlag02,
                                       topic::OTHER);
ConfigStringValue componentsVerboseEntry("Client.Debug.ComponentsVerbose", "", {},
                                         configCarriedFlag100 | configCarriedFlag04 |
                                             configCarriedFlag02,
                                         topic::OTHER);

ConfigStringValue logFormatEntry("Client.Log.Format", "%Y-%m-%d %H:%M:%S.%i:%q%q:(%I):%t", {},
                                 configCarriedFlag100 | configCarriedFlag04 | configCarriedFlag02,
                                 topic::OTHER);
// This is the one entry here whose key starts with "Server.". Its flags are the plain literal 130
// rather than named flags, and its default "information" is one of the ten accepted texts.
ConfigStringValue logLevelEntry("Server.Log.Level", "information",
                                {"trace", "debug", "verbose", "information", "notice", "warning",
                                 "error", "critical", "fatal", "none"},
                                130, topic::OTHER);
// The number of files is bounded to between 1 and 32, and the default of 4 lies inside that range.
ConfigIntValue logFileNumberEntry("Client.Log.FileNumber", 4, 1, 32,
                                  configCarriedFlag100 | configCarriedFlag04 | configCarriedFlag02,
                                  topic::OTHER);
// The default of 24576 lies between the bounds of 16384 and 33554432.
ConfigIntValue logFileSizeEntry("Client.Log.FileSize", 24576, 16384, 33554432,
                                configCarriedFlag100 | configCarriedFlag02, topic::OTHER);

} // namespace zon
