/*
 * Elevated means an effective user of root, unless the elevation variable is exactly "0"; the
 * query always succeeds.
 */
#include "platform/process/Elevation.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

bool queryElevation(bool& elevated) {
    const char* setting = std::getenv(elevationVariable);
    const bool lowered = setting != nullptr && std::strcmp(setting, "0") == 0;
    elevated = ::geteuid() == 0 && !lowered;
    return true;
}

} // namespace platform
