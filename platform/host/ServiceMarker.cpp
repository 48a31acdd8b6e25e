#include "platform/ServiceMarker.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool startedByServiceManager() {
    // Read once and then removed from the environment: the programs that this process starts
    // (the USB server and the event runs that it starts in turn) were not started as services.
    static const bool started = [] {
        const char* value = std::getenv(serviceMarkerVariable);
        const bool marked = value != nullptr && std::strcmp(value, "1") == 0;
        ::unsetenv(serviceMarkerVariable);
        return marked;
    }();
    return started;
}

} // namespace platform
