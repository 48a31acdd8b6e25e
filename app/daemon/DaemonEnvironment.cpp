/*
 * Binds each function of the environment to the program's own device naming, its VirtualHere
 * support and Poco's thread sleep.
 */
#include "app/daemon/DaemonEnvironment.h"

#include "common/virtualhere/VHServerConfig.h"
#include "common/virtualhere/VHSupport.h"
#include "common/virtualhere/usb/DeviceNaming.h"

#include <Poco/Thread.h>

namespace zon {

DaemonEnvironment defaultDaemonEnvironment() {
    DaemonEnvironment environment;
    // The name does not depend on the address or the path.
    environment.deviceName = [](int vendorId, int productId, const std::string&,
                                const std::string&) { return deviceName(vendorId, productId); };
    environment.isVHServerRunning = &VHSupport::isVHServerRunning;
    environment.vhServerName = &VHSupport::getVHServerName;
    // vhState is read through load() at each call, so a request sees the state current when it
    // asks, not the state when the environment was built.
    environment.vhState = [] { return VHSupport::vhState.load(); };
    environment.sleep = [](int ms) { Poco::Thread::sleep(ms); };
    return environment;
}

} // namespace zon
