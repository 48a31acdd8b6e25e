// The daemon's own service and what startService does before it starts it: another morvik.exe
// that answers a status request with this program's version is left running; one that does
// not answer, or answers with another version, has its service stopped, and the service is
// started. No process is ended here: stopping means stopping the service.
#pragma once

#include "runtime/ZonWinService.h"

namespace zon {

// The prefix of the lines of this unit.
inline constexpr const char morvikSupportPrefix[] = "morvikSupport";

// The daemon's service "morvik" ("Morvik service"), its lines prefixed "morvikService".
extern class MorvikService MorvikService;

// One status request to the running daemon; true when it answered. A non-null pointer receives
// its answer when the daemon answered and is left as it was otherwise.
bool queryMorvikStatus(bool* running, bool* service, bool* compatible);

// queryMorvikStatus for the compatibility, with an error line when the daemon does not answer.
bool isMorvikReachable(bool* compatible);

// Another process runs morvik.exe.
bool isMorvikRunning(bool withLog);

// True when a compatible daemon runs and is left running; false when none runs, and when an
// unusable one was found (its service is stopped first).
bool checkRunningInstance();

// True when a compatible daemon already runs or the service was started.
bool startMorvikService();

// True when no other morvik.exe runs or the service was stopped.
bool stopMorvikService();

} // namespace zon
