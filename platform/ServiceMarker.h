// How a process learns that the host's service manager started it as a service.
#pragma once

namespace platform {

// The environment variable that the host's service manager sets for the processes it starts.
constexpr const char* serviceMarkerVariable = "MORVIK_STARTED_AS_SERVICE";

bool startedByServiceManager();

} // namespace platform
