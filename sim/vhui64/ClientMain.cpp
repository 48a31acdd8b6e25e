// The stand-in VirtualHere client, vhui64.exe. It only has to run, so that the client process
// can be found by its name: the client's commands and service answers come from the stand-in
// library's knobs (libVirtualHereServer/README.md). Its arguments are not read.
//
// It runs until it is asked to end (on Linux SIGTERM or SIGINT, on Windows a console control
// event), and ends by itself after its maximum lifetime, so that no test leaves one behind:
// MORVIK_SIM_CLIENT_LIFETIME seconds (default 300). Either way it ends with 0.
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

constexpr unsigned defaultLifetimeSeconds = 300;

unsigned lifetimeSeconds() {
    const char* setting = std::getenv("MORVIK_SIM_CLIENT_LIFETIME");
    const long seconds = setting != nullptr ? std::atol(setting) : 0;
    return seconds > 0 ? static_cast<unsigned>(seconds) : defaultLifetimeSeconds;
}

#ifdef _WIN32
HANDLE ended = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
    ::SetEvent(ended);
    return TRUE;
}
#endif

} // namespace

int main() {
#ifdef _WIN32
    ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(&onConsoleControl, TRUE);
    ::WaitForSingleObject(ended, lifetimeSeconds() * 1000);
#else
    // The end signals and the lifetime's alarm are all taken by sigwait, never by their default
    // action.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGALRM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    alarm(lifetimeSeconds());
    int received = 0;
    sigwait(&ending, &received);
#endif
    return 0;
}
