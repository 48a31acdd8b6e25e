// The error-text table of the VirtualHere integration: its error codes index it, and status
// records take their default texts from it.
#pragma once

namespace zon {

// Texts of the VirtualHere integration's error codes 0 to 24 (codes without a text are empty).
inline constexpr int vhErrorTextCount = 25;
inline constexpr const char* vhErrorTexts[vhErrorTextCount] = {
    "",
    "USB Integration is not enabled",
    "Can't find executable",
    "Error",
    "Can't execute file",
    "Device not found",
    "Device not ready",
    "VH Client not responding",
    "Service process is not elevated",
    "Can't create configuration file",
    "Can't get server host name",
    "Requested function is not implemented",
    "Can't create client configuration file",
    "Can't create server configuration file",
    "USB integration server service is not installed",
    "Can't stop USB integration server service",
    "Can't start USB integration server service",
    "Can't query USB integration server service",
    "",
    "",
    "",
    "Parameter missing",
    "Can't load library",
    "Error (unspecified)",
    "",
};

} // namespace zon
