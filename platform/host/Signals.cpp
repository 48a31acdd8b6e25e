/*
 * Blocks, checks and waits for SIGINT, SIGQUIT, SIGTERM and SIGHUP, each built from one four-entry
 * list so that all three calls cover the same signals. The wait takes a pending signal
 * synchronously instead of letting its default action end the process.
 */
#include "platform/Signals.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

constexpr int terminationSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

sigset_t terminationSet() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : terminationSignals)
        sigaddset(&signals, signal);
    return signals;
}

} // namespace

void blockTerminationSignals() {
    const sigset_t signals = terminationSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool terminationSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal : terminationSignals) {
        if (sigismember(&blocked, signal) != 1)
            return false;
    }
    return true;
}

void waitForTermination() {
    // The signals must be blocked here too, or one that arrives outside sigwait ends the process.
    const sigset_t signals = terminationSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int signal = 0;
    // sigwait answers 0 once it has taken a signal from the set and an error number otherwise; the
    // loop retries until one is taken, and which one it was is not used.
    while (sigwait(&signals, &signal) != 0) {
    }
}

void takeConsoleControls(void (*)()) {}

void reportShutdownDone() {}

} // namespace platform
