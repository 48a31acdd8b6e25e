// Client mode of the support: the VirtualHere client side (vhui64.exe) in place of the server.
// VHSupport::init and VHSupport::loadVHLibrary call into these in client mode (mode 1); the
// program itself starts the support in server mode only.
#pragma once

#include <string>

namespace zon::VHSupport {

// The host name of the VirtualHere server that the client is connected to, as found in the last
// "GET CLIENT STATE" reply read; emptied at the start of each reading.
std::string vhConnectedServerName();

// The VirtualHere client executable: the program folder followed by "../bin/vhui64.exe" when an
// executable file is there, else by "vhui64.exe"; both in the platform's form. Computed on every
// call.
std::string vhClientUiPath();

// "vhclient.cnf" made absolute; computed on the first call and kept.
std::string vhClientConfigPath();

// Empty while Client.VirtualHere.CreateClientLog is false (read on every call). Else, computed on
// the first such call and kept: "../log/vhclient.log" made absolute when the folder "../log/"
// exists, otherwise "vhclient.log" made absolute.
std::string vhClientLogPath();

// The client side of the library's start-up: vhcInit with the client executable, the client
// configuration and the client log path. False, after its line, when the library refuses.
bool initVHClient();

// Whether the VirtualHere client is installed as a service, and whether that service runs, as the
// library answers. False while the integration is off or the operation is missing.
bool isInstalled();
bool isRunning();

// Runs one client command through vhcExec; `reply` receives the library's reply (empty when it
// gave none). False, with the reply empty, when the library reports a failure.
bool sendVHClientCommand(const std::string& command, std::string& reply, int flag);

// Runs "GET CLIENT STATE" into `reply` and reads the connected server from it. False when the
// integration is off (VHErrorNotEnabled) or the command failed.
bool queryVHClientStatus(std::string& reply);

// Finds the host name of the first "connection" element with a non-empty "hostname" attribute
// in an XML reply. False, with VHErrorCantGetServerHostName and the text left as it is, for XML
// without such an element, malformed XML included; false without a code for a reply that is no XML.
bool parseVHClientState(const std::string& reply);

// The client process runs and answers "GET CLIENT STATE" with an XML reply that holds the text
// "state"; `hostName` receives the connected server when the reply names one.
bool isVHClientResponding(std::string& hostName);

// The state of the VirtualHere client found at start-up: service running or stopped when it is
// installed as a service, else running or stopped by whether the client process answers.
int clientModeState();

} // namespace zon::VHSupport
