// Readable names of USB devices for the devices that the VirtualHere server reports: from the
// local USB cache, filled by the local enumeration when a device is missing, and from the
// host's PnP entities (WMI) as the last resort.
#pragma once

#include <string>

namespace zon {

// The readable name of the device with these ids. Answers the cached name (passed through
// stripNonPrintable); a device missing from the cache first costs one local enumeration, and a
// device that is still missing is named by wmiDeviceName. A device cached under the fallback
// text of wmiDeviceName is asked for again, and keeps a real name when one comes. Runs on the
// calling thread (the daemon thread, or command mode) and never fails.
std::string deviceName(int vendorId, int productId);

// The name of the first PnP entity (WMI Win32_PnPEntity) whose device id carries exactly these
// ids and whose name is not empty once stripped of non-printable characters, preferring
// entities other than the composite parent ("usbccgp"). Without one: the fallback text
// "USB Device (0x46d, 0x10)" for vendor 0x46D and product 0x10. Failures are debug lines.
std::string wmiDeviceName(int vendorId, int productId);

// The fallback text of wmiDeviceName.
std::string wmiFallbackName(int vendorId, int productId);

// The WQL text of query 0 (leaving out the composite parent) or 1 (any entity) for these ids.
std::string wmiQueryText(int query, int vendorId, int productId);

// Upper-case hexadecimal digits without prefix and leading zeros: 0x46D gives "46D".
std::string toUpperHex(unsigned int value);

} // namespace zon
