/*
 * Answers whether the service marker variable is exactly "1", reading the environment again on
 * every call.
 */
#include "platform/ServiceMarker.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool startedByServiceManager() {
    const char* value = std::getenv(serviceMarkerVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace platform
