#include "platform/Signals.h"

// Windows has no termination signals: Ctrl-C, Ctrl-Break and the console's close reach the
// console control handler that POCO's termination wait installs, on a thread of the system's own,
// and the service's stop reaches POCO's service control handler. No thread has to block anything.

namespace platform {

void blockTerminationSignals() {}

bool terminationSignalsBlocked() {
    return true;
}

} // namespace platform
