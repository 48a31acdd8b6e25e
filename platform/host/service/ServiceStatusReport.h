// What a service's own process tells the host's service manager, as a Windows service tells the
// service control manager with SetServiceStatus: that its start is still pending, or that it
// runs. A process that tells nothing reads running from its launch.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Sets the state of the service `name` to SERVICE_START_PENDING_STATE, with the check point and
// wait hint given, or to SERVICE_RUNNING_STATE. Only the service's own process may tell it, and
// only while the service is starting or running. False with the last error set: 1060 when there
// is no such service, 5 when the caller is not its process, 87 for another state, 1062 when the
// service is neither starting nor running.
bool reportServiceStatus(const std::string& name, std::uint32_t state, std::uint32_t checkPoint,
                         std::uint32_t waitHint);

} // namespace platform
