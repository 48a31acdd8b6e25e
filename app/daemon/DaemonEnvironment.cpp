#include "app/daemon/DaemonEnvironment.h"

#include "runtime/FileUtils.h"

#include <Poco/Thread.h>

namespace zon {

namespace {

// Stand-ins until device naming and the VirtualHere support are linked in: the name that naming
// gives a device it cannot find, and a server that is not running.
std::string unnamedDevice(int vendorId, int productId, const std::string&, const std::string&) {
    return "USB Device (" + toHexString(static_cast<std::uint32_t>(vendorId)) + ", " +
           toHexString(static_cast<std::uint32_t>(productId)) + ")";
}

} // namespace

DaemonEnvironment defaultDaemonEnvironment() {
    DaemonEnvironment environment;
    environment.deviceName = &unnamedDevice;
    environment.isVHServerRunning = [] { return false; };
    environment.vhServerName = [] { return std::string(); };
    environment.vhState = [] { return 0; };
    environment.sleep = [](int ms) { Poco::Thread::sleep(ms); };
    return environment;
}

} // namespace zon
