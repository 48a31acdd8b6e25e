// The configuration entries of fixed keys: global objects, made before main in this order
// (the VirtualHere entries, the client entries, the log entries).
#pragma once

#include "config/ConfigBoolValue.h"
#include "config/ConfigIntValue.h"
#include "config/ConfigStringValue.h"

namespace zon {

// VirtualHere integration (topic VH).
extern ConfigBoolValue vhDebugEnabledEntry;          // Client.VirtualHere.Debug.Enabled
extern ConfigBoolValue vhAllowGuestConnectionsEntry; // Client.VirtualHere.AllowGuestConnections
extern ConfigBoolValue vhEnabledEntry;               // Client.VirtualHere.Enabled
extern ConfigBoolValue vhCreateClientLogEntry;       // Client.VirtualHere.CreateClientLog
extern ConfigBoolValue vhCreateServerLogEntry;       // Client.VirtualHere.CreateServerLog
extern ConfigBoolValue vhInstallServiceEntry;        // Client.VirtualHere.InstallService
extern ConfigIntValue vhClientPortEntry;             // Client.VirtualHere.ClientPort
extern ConfigIntValue vhServerPortEntry;             // Client.VirtualHere.ServerPort
extern ConfigStringValue vhServerNameEntry;          // Client.VirtualHere.ServerName
extern ConfigBoolValue vhIgnoreVersionMismatchEntry; // Client.VirtualHere.IgnoreVersionMismatch

// Client entries of the base configuration; nothing reads them.
extern ConfigStringValue httpSessionCookieNameEntry; // Client.HTTPSessionCookieName
extern ConfigStringValue sessionCookieNameEntry;     // Client.SessionCookieName
extern ConfigStringValue libAvDirectoryEntry;        // Client.LibAvDirectory
extern ConfigStringValue componentsDebugEntry;       // Client.Debug.ComponentsDebug
extern ConfigStringValue componentsTraceEntry;       // Client.Debug.ComponentsTrace
extern ConfigStringValue componentsVerboseEntry;     // Client.Debug.ComponentsVerbose

// Logging (topic OTHER).
extern ConfigStringValue logFormatEntry;  // Client.Log.Format
extern ConfigStringValue logLevelEntry;   // Server.Log.Level
extern ConfigIntValue logFileNumberEntry; // Client.Log.FileNumber
extern ConfigIntValue logFileSizeEntry;   // Client.Log.FileSize

} // namespace zon
