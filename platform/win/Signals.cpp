#include "platform/Signals.h"

#include <windows.h>

#include <atomic>

// Windows has no termination signals: Ctrl-C, Ctrl-Break and the console's close reach the
// console control handler that POCO's termination wait installs, on a thread of the system's own,
// and the service's stop reaches POCO's service control handler. No thread has to block anything.

namespace platform {

namespace {

std::atomic<void (*)()> earlyRequest{nullptr};

// Installed before the framework's own handler, which is called first once it is there.
BOOL WINAPI earlyControlHandler(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (auto request = earlyRequest.load())
            request();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void blockTerminationSignals() {}

bool terminationSignalsBlocked() {
    return true;
}

void waitForTermination(const std::function<void()>& frameworkWait) {
    frameworkWait();
}

void keepEarlyTerminationRequests(void (*request)()) {
    if (earlyRequest.exchange(request) == nullptr)
        ::SetConsoleCtrlHandler(earlyControlHandler, TRUE);
}

} // namespace platform
