// The VirtualHere server's configuration file vhserver.cnf and the server name kept in it.
//
// The file names the server, sets its TCP port and, through six hook lines, makes the server run
// this program (morvik.exe in the working directory, the program folder) on its events:
//
//   ServerName=<Client.VirtualHere.ServerName>
//   TCPPort=<Client.VirtualHere.ServerPort>
//   MinimizeOnStart=1
//   UseAVAHI=0
//   (an empty line)
//   onBind="start "" /b "<program>" onBind "$ADDRESS$" "$PRODUCT_ID$" "$VENDOR_ID$" "$DEVPATH$""
//   onEnumeration=, onUnbind=, onDeviceUnplug=   the same, each with its own event name
//   onClientConnect="start "" /b "<program>" onClientConnect "$CLIENT_IP$" "$CONNECTION_ID$""
//   onClientDisconnect=... "$CLIENT_IP$" "$CONNECTION_ID$" "$REASON$""
//
// The hooked events, their order and their placeholders come from VHServerEvents.h.
// Every line ends in a line feed alone. The name stays stable across restarts: a name once
// written is read back from the old file, and a new one ("Win-" and 8 lower-case hexadecimal
// digits) is made only when there is none. Every change of the name goes through the entry's
// setFromString, so it is logged by the entry's change log.
//
// None of these tests vhEnabled. The daemon writes the file on its main thread before the daemon
// thread starts; afterwards only getVHServerName is called, from the daemon thread.
#pragma once

#include <string>

namespace zon::VHSupport {

// Writes vhserver.cnf at vhServerConfigPath(); true when it is in place. Clears the last error
// first. The file is written whole to "vhserver.cnf.tmp" in the same folder and renamed over
// vhserver.cnf only when every write and the close succeeded, so a failure leaves the old file
// as it was. A leftover entry at that name is removed first (a link as the link itself, never
// what it points to); a folder there is left alone and a fresh name "vhserver.cnf.<8 hex
// digits>.tmp" beside it is written instead. On false: VHErrorCantCreateServerConfig, "Can't write
// VirtualHere server config to <path>", an error line, and the name entry unchanged unless
// resolveVHServerName stored a name from the old file (its name, or a new default name when it
// holds no usable one). A program path that would break the hook lines (a double quote, a percent
// sign or a control character in it) is refused the same way.
//
// The name written: Client.VirtualHere.ServerName when it is set and passes the "server-name"
// check; else (empty, or refused with an error line), when an old file exists, the name that
// resolveVHServerName stores in the entry before the write: the old file's name, or a new
// default name when the file holds no usable one; else (no old file, or it cannot be opened) a
// new default name, stored in the entry only once the file is written.
bool createVHServerConfig();

// The server name; when Client.VirtualHere.ServerName is empty it is first set to a new default
// name. Used by the daemon thread for its status reply.
std::string getVHServerName();

// A new default name, "Win-" and the first 8 characters of a new random UUID.
std::string defaultVHServerName();

// Sets Client.VirtualHere.ServerName from the first "ServerName" line of the file at `path`:
// the text after its first 11 bytes, without blanks or unprintable bytes at its end and blanks
// at its start. When that value is empty or refused by the "server-name" check, a new default
// name is set instead; true either way. False, with VHErrorCantCreateServerConfig "Can't open
// existing VirtualHere server config at '<path>'" and an error line, when the file cannot be
// opened.
bool resolveVHServerName(const std::string& path);

} // namespace zon::VHSupport
