// The error table of the VirtualHere integration: its codes, named after their texts, index the
// texts, and status records take their default texts from it.
#pragma once

namespace zon {

// The codes that the program sets or reports, named after their rows in vhErrorTexts below; 0 is
// no error.
enum VHErrorCode : int {
    VHErrorNotEnabled = 1,
    VHErrorCantExecute = 4,
    VHErrorDeviceNotFound = 5,
    VHErrorDeviceNotReady = 6,
    VHErrorNotElevated = 8,
    VHErrorCantCreateConfig = 9,
    VHErrorCantGetServerHostName = 10,
    VHErrorCantCreateServerConfig = 13,
    VHErrorCantStopServer = 15,
    VHErrorCantStartServer = 16,
    VHErrorDeviceListFull = 18,
    VHErrorParameterMissing = 21,
    VHErrorUnspecified = 23,
    VHErrorUnsupported = 24, // no text: the record brings its own
};

// Texts of the codes 0 to 24, one row per code in order (codes without a text are empty).
inline constexpr int vhErrorTextCount = 25;
inline constexpr const char* vhErrorTexts[vhErrorTextCount] = {
    "",
    "USB Integration is not enabled", // VHErrorNotEnabled
    "Can't find executable",
    "Error",
    "Can't execute file", // VHErrorCantExecute
    "Device not found",   // VHErrorDeviceNotFound
    "Device not ready",   // VHErrorDeviceNotReady
    "VH Client not responding",
    "Service process is not elevated", // VHErrorNotElevated
    "Can't create configuration file", // VHErrorCantCreateConfig
    "Can't get server host name",      // VHErrorCantGetServerHostName
    "Requested function is not implemented",
    "Can't create client configuration file",
    "Can't create server configuration file", // VHErrorCantCreateServerConfig
    "USB integration server service is not installed",
    "Can't stop USB integration server service",  // VHErrorCantStopServer
    "Can't start USB integration server service", // VHErrorCantStartServer
    "Can't query USB integration server service",
    "Device list full", // VHErrorDeviceListFull
    "",
    "",
    "Parameter missing", // VHErrorParameterMissing
    "Can't load library",
    "Error (unspecified)", // VHErrorUnspecified
    "",                    // VHErrorUnsupported
};

} // namespace zon
