#include "platform/Signals.h"

#include "platform/win/ConsoleControls.h"

#include <Poco/Event.h>
#include <Poco/NamedEvent.h>
#include <Poco/Process.h>

#include <windows.h>

#include <atomic>

// Windows has no termination signals: Ctrl-C, Ctrl-Break, the console's close and the system's
// shutdown reach the console control handler, on a thread of the system's own, and the service's
// stop reaches POCO's service control handler. No thread has to block anything.

namespace platform {

namespace {

std::atomic<void (*)()> terminationRequest{nullptr};

// Set once the shutdown is done; never reset.
Poco::Event& shutdownDone() {
    static Poco::Event event(Poco::Event::EVENT_MANUALRESET);
    return event;
}

// The event of the framework's termination request (ServerApplication::terminate). Auto-reset,
// and the termination wait is its only waiter. Held open from the console's controls on, so that
// a request set before the wait has begun is kept.
Poco::NamedEvent& terminationEvent() {
    static Poco::NamedEvent event(Poco::ProcessImpl::terminationEventName(Poco::Process::id()));
    return event;
}

} // namespace

int __stdcall handleConsoleControl(unsigned long event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (auto request = terminationRequest.load())
        request();
    // Windows ends the process once the handler of a close or a shutdown returns.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT)
        shutdownDone().tryWait(static_cast<long>(shutdownWaitLimitMs));
    return TRUE;
}

void blockTerminationSignals() {}

bool terminationSignalsBlocked() {
    return true;
}

void waitForTermination() {
    terminationEvent().wait();
}

void takeConsoleControls(void (*request)()) {
    terminationEvent();
    shutdownDone();
    if (terminationRequest.exchange(request) == nullptr)
        ::SetConsoleCtrlHandler(handleConsoleControl, TRUE);
}

void reportShutdownDone() {
    shutdownDone().set();
}

} // namespace platform
