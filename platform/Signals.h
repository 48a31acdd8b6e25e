// Termination signals on the host. The daemon's termination wait takes SIGINT, SIGQUIT, SIGTERM
// and SIGHUP in the waiting thread only, so every other thread keeps them blocked. SIGHUP (the
// terminal went away) stands for the console being closed on Windows, which ends the daemon the
// same way as Ctrl-C.
#pragma once

#include <functional>

namespace platform {

// Blocks SIGINT, SIGQUIT, SIGTERM and SIGHUP in the calling thread.
void blockTerminationSignals();

// True when the calling thread blocks all four.
bool terminationSignalsBlocked();

// Waits until the process is asked to end. On the host: until one of the four signals arrives
// (the application framework's own wait would miss SIGHUP). Where the framework's wait is the
// platform's (Windows), `frameworkWait` is called instead.
void waitForTermination(const std::function<void()>& frameworkWait);

// Keeps a termination request that comes before the termination wait has begun. On the host the
// blocked signals stay pending until the wait takes them, so nothing is needed. On Windows the
// framework's console control handler exists only while it waits, and a Ctrl-C, Ctrl-Break or
// console close before that would end the process at once, without its shutdown: from this call
// on, such an event calls `request` (the framework's termination request, which the wait then
// finds) instead.
void keepEarlyTerminationRequests(void (*request)());

} // namespace platform
