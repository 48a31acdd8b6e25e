#include "platform/ServiceMarker.h"

// On Windows the service control manager starts the process through POCO's service dispatcher,
// which sets application.runAsService itself; no marker travels in the environment.

namespace platform {

bool startedByServiceManager() {
    return false;
}

} // namespace platform
