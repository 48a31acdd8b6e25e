// The server's wait: for connections on its control channel, for a request to end and for the
// end of its lifetime. One implementation per system: ServerLoop.cpp on the Linux host (the
// request to end is SIGTERM or SIGINT), win/ServerLoop.cpp on Windows (the process's end event,
// or a console control event).
#pragma once

#include "ControlChannel.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qxvh {

using RequestHandler = std::function<std::string(const std::vector<std::string>&)>;

// Takes the requests to end from their default action, so that the wait below sees them. Called
// first, before any other thread or program is started.
void takeEndRequests();

// Serves the control channel (when there is one) until a request to end (true) or the end of
// `seconds` (false); without `seconds`, until a request to end.
bool serve(ControlChannel* channel, std::optional<long> seconds, const RequestHandler& handle);

// When a lifetime of `seconds` from now ends; none without `seconds`.
inline std::optional<std::chrono::steady_clock::time_point>
lifetimeEnd(std::optional<long> seconds) {
    if (!seconds)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
}

// The next wait in milliseconds: a minute at most, and no further than `end`; 0 once it has
// passed.
inline long long nextWaitMs(const std::optional<std::chrono::steady_clock::time_point>& end) {
    constexpr long long slice = 60000;
    if (!end)
        return slice;
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                               *end - std::chrono::steady_clock::now())
                               .count();
    return std::clamp(left, 0LL, slice);
}

} // namespace qxvh
