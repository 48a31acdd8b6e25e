// A Windows service that does nothing: it reports running once the service manager starts it
// and stops on the stop control.
//   idleservice.exe [START_MS [STOP_MS]]
// With START_MS its start stays pending for that many milliseconds, taking no control; with
// STOP_MS its stop does. Either pending state reports a growing check point every 100 ms.
#include <windows.h>

#include <cstdlib>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopRequested = nullptr;
DWORD startPendingMs = 0;
DWORD stopPendingMs = 0;

void report(DWORD state, DWORD checkPoint = 0) {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 3000;
    ::SetServiceStatus(statusHandle, &status);
}

// Reports `state` pending for `ms` milliseconds, its check point growing.
void pending(DWORD state, DWORD ms) {
    const ULONGLONG began = ::GetTickCount64();
    for (DWORD checkPoint = 1; ::GetTickCount64() - began < ms; ++checkPoint) {
        report(state, checkPoint);
        ::Sleep(100);
    }
}

void WINAPI control(DWORD code) {
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        ::SetEvent(stopRequested);
    }
}

void WINAPI serviceMain(DWORD, LPSTR*) {
    statusHandle = ::RegisterServiceCtrlHandlerA("", control);
    if (statusHandle == nullptr)
        return;
    stopRequested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pending(SERVICE_START_PENDING, startPendingMs);
    report(SERVICE_RUNNING);
    ::WaitForSingleObject(stopRequested, INFINITE);
    pending(SERVICE_STOP_PENDING, stopPendingMs);
    report(SERVICE_STOPPED);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        startPendingMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    if (argc > 2)
        stopPendingMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
