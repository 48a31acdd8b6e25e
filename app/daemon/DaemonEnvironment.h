// What the daemon thread asks of the rest of the program while it answers requests: the
// readable name of a device and the VirtualHere server's name and state. The thread takes them
// from here so that its requests can also be served against stand-ins.
#pragma once

#include <functional>
#include <string>

namespace zon {

struct DaemonEnvironment {
    // The readable name of a device announced by the VirtualHere server.
    std::function<std::string(int vendorId, int productId, const std::string& address,
                              const std::string& path)>
        deviceName;
    // A VirtualHere server process is running.
    std::function<bool()> isVHServerRunning;
    // The server name kept in the server's configuration.
    std::function<std::string()> vhServerName;
    // The VirtualHere support's vhState (1 and 2: the VirtualHere side runs as a service).
    std::function<int()> vhState;
    // Pauses the calling thread between naming tries.
    std::function<void(int ms)> sleep;
};

// The program's own functions.
DaemonEnvironment defaultDaemonEnvironment();

} // namespace zon
