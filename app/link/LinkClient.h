// A client's side of the local link: one request and its reply over a fresh connection.
#pragma once

#include <string>

namespace zon {

// One exchange from a client: connect, send the request, read the reply. True when the request
// went out and a non-empty reply came back into `reply`. A failed connect is logged as an error
// with `logErrors`, else at debug level.
bool sendRequest(std::string request, std::string& reply, bool logErrors);

} // namespace zon
