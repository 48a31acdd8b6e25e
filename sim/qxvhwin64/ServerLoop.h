// The server's wait: for connections on its control channel, for a request to end and for the
// end of its lifetime. One implementation per system: ServerLoop.cpp on the Linux host (the
// request to end is SIGTERM or SIGINT), win/ServerLoop.cpp on Windows (the process's end event,
// or a console control event).
#pragma once

#include "ControlChannel.h"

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

} // namespace qxvh
