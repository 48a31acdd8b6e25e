#include "app/daemon/DaemonEnvironment.h"

#include "common/virtualhere/VHSupport.h"
#include "runtime/FileUtils.h"

#include <Poco/Thread.h>

namespace zon {

namespace {

// Stand-ins until device naming and the server configuration are linked in: the name that
// naming gives a device it cannot find, and no server name.
std::string unnamedDevice(int vendorId, int productId, const std::string&, const std::string&) {
    return "USB Device (" + toHexString(static_cast<std::uint32_t>(vendorId)) + ", " +
           toHexString(static_cast<std::uint32_t>(productId)) + ")";
}

} // namespace

DaemonEnvironment defaultDaemonEnvironment() {
    DaemonEnvironment environment;
    environment.deviceName = &unnamedDevice;
    environment.isVHServerRunning = &VHSupport::isVHServerRunning;
    environment.vhServerName = [] { return std::string(); };
    environment.vhState = [] { return VHSupport::vhState.load(); };
    environment.sleep = [](int ms) { Poco::Thread::sleep(ms); };
    return environment;
}

} // namespace zon
