// Client mode of the support: the VirtualHere client side (vhui64.exe) in place of the server.
// VHSupport::init and VHSupport::loadVHLibrary call into these in client mode (mode 1); the
// program itself starts the support in server mode only.
//
// Not built yet: until client mode is filled in, the client side reads as missing, so a start-up
// in client mode ends with the integration disabled.
#pragma once

#include <string>

namespace zon::VHSupport {

// The client side of the library's start-up: vhcInit with the client executable, the client
// configuration and the client log path. Not built yet: answers false.
bool initVHClient();

// The VirtualHere client executable that checkVHExecutable checks in client mode. Not built
// yet: the program folder followed by "vhui64.exe".
std::string vhClientUiPath();

// The state of the VirtualHere client found at start-up (service stopped or running, stopped or
// running). Not built yet: stopped.
int clientModeState();

} // namespace zon::VHSupport
