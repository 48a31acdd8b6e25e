// The names of the VirtualHere side. Constants with internal linkage: each unit that includes
// this header holds its own copy. The error-text table is in VHErrorTexts.h.
#pragma once

namespace zon {

constexpr const char vhLibBaseName[] = "libVirtualHereServer";
// vhLibBaseName followed by ".dll".
constexpr const char vhLibFileName[] = "libVirtualHereServer.dll";
constexpr const char vhServerProductName[] = "VirtualHere USB Server";
constexpr const char vhClientProductName[] = "VirtualHere USB Client";
constexpr const char vhClientSharingName[] = "VirtualHere Client USB Sharing";
constexpr const char vhClientShortName[] = "vhclient";
constexpr const char vhUsbipPath[] = "/usr/sbin/usbip";

// The VirtualHere server executable in the program folder.
constexpr const char vhServerExeName[] = "qxvhwin64.exe";

} // namespace zon
