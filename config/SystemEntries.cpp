#include "config/SystemEntries.h"

namespace zon {

namespace {
constexpr int firstPort = 1;
constexpr int lastPort = 65536;
} // namespace

ConfigBoolValue vhDebugEnabledEntry("Client.VirtualHere.Debug.Enabled", false, 257, topic::VH);
ConfigBoolValue vhAllowGuestConnectionsEntry("Client.VirtualHere.AllowGuestConnections", false, 262,
                                             topic::VH);
ConfigBoolValue vhEnabledEntry("Client.VirtualHere.Enabled", true, 258, topic::VH);
ConfigBoolValue vhCreateClientLogEntry("Client.VirtualHere.CreateClientLog", true, 262, topic::VH);
ConfigBoolValue vhCreateServerLogEntry("Client.VirtualHere.CreateServerLog", true, 262, topic::VH);
ConfigBoolValue vhInstallServiceEntry("Client.VirtualHere.InstallService", true, 257, topic::VH);
ConfigIntValue vhClientPortEntry("Client.VirtualHere.ClientPort", 17574, firstPort, lastPort, 1,
                                 topic::VH);
ConfigIntValue vhServerPortEntry("Client.VirtualHere.ServerPort", 17570, firstPort, lastPort, 257,
                                 topic::VH);
ConfigStringValue vhServerNameEntry("Client.VirtualHere.ServerName", "", {}, 257, topic::VH);
ConfigBoolValue vhIgnoreVersionMismatchEntry("Client.VirtualHere.IgnoreVersionMismatch", false, 262,
                                             topic::VH);

ConfigStringValue httpSessionCookieNameEntry("Client.HTTPSessionCookieName", "httpSID", {}, 513,
                                             topic::NET);
ConfigStringValue sessionCookieNameEntry("Client.SessionCookieName", "SID", {}, 513, topic::NET);
ConfigStringValue libAvDirectoryEntry("Client.LibAvDirectory", "", {}, 257, topic::DECODER);
ConfigStringValue componentsDebugEntry("Client.Debug.ComponentsDebug", "", {}, 262, topic::OTHER);
ConfigStringValue componentsTraceEntry("Client.Debug.ComponentsTrace", "", {}, 262, topic::OTHER);
ConfigStringValue componentsVerboseEntry("Client.Debug.ComponentsVerbose", "", {}, 262,
                                         topic::OTHER);

ConfigStringValue logFormatEntry("Client.Log.Format", "%Y-%m-%d %H:%M:%S.%i:%q%q:(%I):%t", {}, 262,
                                 topic::OTHER);
ConfigStringValue logLevelEntry("Server.Log.Level", "information",
                                {"trace", "debug", "verbose", "information", "notice", "warning",
                                 "error", "critical", "fatal", "none"},
                                130, topic::OTHER);
ConfigIntValue logFileNumberEntry("Client.Log.FileNumber", 4, 1, 32, 262, topic::OTHER);
ConfigIntValue logFileSizeEntry("Client.Log.FileSize", 24576, 16384, 33554432, 258, topic::OTHER);

} // namespace zon
