// How a process learns that the host's service manager started it as a service.
#pragma once

namespace platform {

// The environment variable that the host's service manager sets for the processes it starts.
constexpr const char* serviceMarkerVariable = "MORVIK_STARTED_AS_SERVICE";

// True when the marker is set to "1". The first call takes the marker out of the environment, so
// that child processes do not inherit it; later calls answer the same.
bool startedByServiceManager();

} // namespace platform
