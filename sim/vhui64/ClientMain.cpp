// The stand-in VirtualHere client, vhui64.exe. It only has to run, so that the client process
// can be found by its name: the client's commands and service answers come from the stand-in
// library's knobs (libVirtualHereServer/README.md). Its arguments are not read.
//
// It runs until it is asked to end (SIGTERM or SIGINT), and ends by itself after its maximum
// lifetime, so that no test leaves one behind: MORVIK_SIM_CLIENT_LIFETIME seconds (default
// 300). Either way it ends with 0.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr unsigned defaultLifetimeSeconds = 300;

unsigned lifetimeSeconds() {
    const char* setting = std::getenv("MORVIK_SIM_CLIENT_LIFETIME");
    const long seconds = setting != nullptr ? std::atol(setting) : 0;
    return seconds > 0 ? static_cast<unsigned>(seconds) : defaultLifetimeSeconds;
}

} // namespace

int main() {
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
    return 0;
}
