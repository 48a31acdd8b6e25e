/*
 * Serves the control channel on Windows until the server is asked to end. takeEndRequests creates
 * a manual-reset event, named from the process id, and a console handler that sets it. serve waits
 * on that event and, when there is a channel, on a socket event raised on FD_ACCEPT, serving one
 * request per wake. It returns true on an end request and false when the lifetime ends or the wait
 * fails. winsock2.h comes first so that windows.h does not pull in the older winsock.
 */
#include <winsock2.h>

#include "../ServerLoop.h"

#include "../../win/WinHelpers.h"

#include <algorithm>
#include <chrono>

namespace qxvh {

namespace {

// Set by the stand-in library's vhsStop (through its name) or by a console control event.
HANDLE endEvent = nullptr;

// Returning TRUE stops the default handler, so a console event never ends the process directly.
BOOL WINAPI onConsoleControl(DWORD) {
    ::SetEvent(endEvent);
    return TRUE;
}

// Closes the event object that the wait below watches for the listener's connections.
class SocketEvent {
public:
    SocketEvent() : event_(::WSACreateEvent()) {}
    ~SocketEvent() {
        if (event_ != WSA_INVALID_EVENT)
            ::WSACloseEvent(event_);
    }
    SocketEvent(const SocketEvent&) = delete;
    SocketEvent& operator=(const SocketEvent&) = delete;
    HANDLE get() const { return event_; }

private:
    HANDLE event_;
};

} // namespace

void takeEndRequests() {
    // Manual reset: once set, the event stays set, so any later serve returns true at once.
    endEvent = ::CreateEventW(nullptr, TRUE, FALSE,
                              simwin::serverEndEventName(::GetCurrentProcessId()).c_str());
    ::SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

bool serve(ControlChannel* channel, std::optional<long> seconds, const RequestHandler& handle) {
    SocketEvent connections;
    if (channel != nullptr)
        ::WSAEventSelect(static_cast<SOCKET>(channel->descriptor()), connections.get(), FD_ACCEPT);
    const HANDLE watched[2] = {endEvent, connections.get()};
    // With no channel, only the end event is waited on, and the socket event is never looked at.
    const DWORD count = channel != nullptr ? 2 : 1;
    const auto end = lifetimeEnd(seconds);
    for (;;) {
        const long long left = nextWaitMs(end);
        if (left <= 0)
            return false;
        const DWORD timeout = static_cast<DWORD>(left);
        const DWORD woken = ::WaitForMultipleObjects(count, watched, FALSE, timeout);
        // The end event is index 0, and WaitForMultipleObjects reports the lowest signalled index,
        // so an end request wins over a pending connection.
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken == WAIT_OBJECT_0 + 1) {
            ::WSAResetEvent(connections.get());
            channel->serveOne(handle);
        } else if (woken == WAIT_FAILED) {
            return false;
        }
    }
}

} // namespace qxvh
