/*
 * Serves the control channel on Linux until the server is asked to end. takeEndRequests blocks
 * SIGTERM and SIGINT and opens a signalfd for them, which serve polls beside the channel's socket.
 * An end signal makes serve return true, while the lifetime's end or a poll failure returns false.
 * Each readable channel gets one serveOne. takeEndRequests must run first, or endSignals stays -1
 * and poll skips that entry.
 */
#include "../ServerLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>

namespace qxvh {

namespace {

int endSignals = -1;

} // namespace

void takeEndRequests() {
    // The end signals are taken by the wait below, never by their default action.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    endSignals = ::signalfd(-1, &ending, SFD_CLOEXEC);
}

bool serve(ControlChannel* channel, std::optional<long> seconds, const RequestHandler& handle) {
    const auto end = lifetimeEnd(seconds);
    for (;;) {
        const long long left = nextWaitMs(end);
        if (left <= 0)
            return false;
        pollfd watched[2] = {
            {endSignals, POLLIN, 0},
            {channel != nullptr ? static_cast<int>(channel->descriptor()) : -1, POLLIN, 0}};
        const int timeout = static_cast<int>(left);
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR)
            return false;
        if ((watched[0].revents & POLLIN) != 0)
            return true;
        if (channel != nullptr && (watched[1].revents & POLLIN) != 0)
            channel->serveOne(handle);
    }
}

} // namespace qxvh
