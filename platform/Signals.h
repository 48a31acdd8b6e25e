// Termination signals on the host. The daemon's termination wait takes SIGINT, SIGQUIT, SIGTERM
// and SIGHUP in the waiting thread only, so every other thread keeps them blocked. SIGHUP (the
// terminal went away) stands for the console being closed on Windows, which ends the daemon the
// same way as Ctrl-C.
#pragma once

namespace platform {

// Blocks SIGINT, SIGQUIT, SIGTERM and SIGHUP in the calling thread.
void blockTerminationSignals();

// True when the calling thread blocks all four.
bool terminationSignalsBlocked();

// Waits until the process is asked to end. On the host: until one of the four signals arrives
// (the application framework's own wait would miss SIGHUP). On Windows: until the application
// framework's termination event is set (POCO's ServerApplication::terminate, which its service
// control handler and Process::requestTermination also reach). The framework's own wait is not
// used there: its console control handler, which would come before the program's own, lets the
// system end the process on a console close as soon as the wait has woken, before the shutdown.
void waitForTermination();

// Takes the console's control events from this call on (Windows; nothing on the host, where the
// blocked signals stay pending until the wait takes them). Ctrl-C, Ctrl-Break, the console's
// close and the system's shutdown call `request` (the framework's termination request, which
// the wait finds, also before it has begun). Ctrl-C and Ctrl-Break return at once. After a close
// or a shutdown the system ends the process as soon as the handler returns, so the handler then
// returns only once the shutdown is done (`reportShutdownDone`), at most after
// `shutdownWaitLimitMs` (the system's own limit is 5 seconds). A log-off is left to the other
// handlers: only services receive it, and a service does not end when a user logs off.
void takeConsoleControls(void (*request)());

constexpr unsigned long shutdownWaitLimitMs = 4000;

// Called once the daemon's shutdown is done (its server stopped): a console control that waits
// for it returns.
void reportShutdownDone();

} // namespace platform
