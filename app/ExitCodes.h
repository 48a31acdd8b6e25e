// The program's own exit codes; 0 is success (the daemon's orderly shutdown, a command that did
// its work or nothing). The codes that POCO names are used by their names in
// Poco::Util::Application::ExitCode: EXIT_USAGE for `connect` or `disconnect` without exactly
// one address, EXIT_SOFTWARE for a bad option or option argument, a failed (un)registration or
// an unexpected error, EXIT_IOERR when the daemon can open neither its log file nor its
// fallback, EXIT_TEMPFAIL when the daemon cannot bind or listen on the link's port.
#pragma once

namespace zon {

// --startService or --stopService failed.
inline constexpr int exitServiceSwitchFailed = 1;
// A device event with a wrong number of arguments.
inline constexpr int exitDeviceEventArgCount = 2;
// onClientConnect with a wrong number of arguments.
inline constexpr int exitClientConnectArgCount = 3;
// onClientDisconnect with a wrong number of arguments.
inline constexpr int exitClientDisconnectArgCount = 4;
// An event argument refused by the input checks.
inline constexpr int exitInvalidArgument = 5;
// The daemon did not answer a device event.
inline constexpr int exitDeviceEventUnreachable = 50;
// The daemon did not answer onClientConnect.
inline constexpr int exitClientConnectUnreachable = 51;
// The daemon did not answer onClientDisconnect.
inline constexpr int exitClientDisconnectUnreachable = 52;
// The daemon did not answer `status`.
inline constexpr int exitStatusUnreachable = 54;
// The daemon did not answer `list`.
inline constexpr int exitListUnreachable = 56;
// The daemon did not answer `connect`.
inline constexpr int exitConnectUnreachable = 57;
// The daemon did not answer `disconnect`.
inline constexpr int exitDisconnectUnreachable = 58;
// `listUSB`: the USB enumeration failed (the process ends with 255).
inline constexpr int exitEnumerationFailed = -1;

} // namespace zon
