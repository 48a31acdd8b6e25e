/*
 * Blocks and checks SIGINT, SIGQUIT and SIGTERM in the calling thread's mask, using one list so
 * the blocking and the check cover the same signals.
 */
#include "platform/Signals.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

constexpr int terminationSignals[] = {SIGINT, SIGQUIT, SIGTERM};

} // namespace

void blockTerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : terminationSignals)
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool terminationSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    // A null new set leaves the mask unchanged and only reads the thread's current mask into
    // blocked.
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal : terminationSignals) {
        if (sigismember(&blocked, signal) != 1)
            return false;
    }
    return true;
}

} // namespace platform
