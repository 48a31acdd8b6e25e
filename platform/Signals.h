// Termination signals on the host. The process's termination wait takes SIGINT, SIGQUIT and
// SIGTERM in the waiting thread only, so every other thread keeps them blocked.
#pragma once

namespace platform {

// Blocks SIGINT, SIGQUIT and SIGTERM in the calling thread.
void blockTerminationSignals();

// True when the calling thread blocks all three.
bool terminationSignalsBlocked();

} // namespace platform
