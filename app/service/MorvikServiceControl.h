// The daemon's own service and what startService does before it starts it: another morvik.exe
// that answers a status request with this program's version is left running; one that does
// not answer, or answers with another version, has its service stopped, and the service is
// started. No process is ended here: stopping means stopping the service.
#pragma once

#include "runtime/ZonWinService.h"

namespace zon {

// The prefix of the lines of this unit.
inline constexpr const char morvikSupportPrefix[] = "morvikSupport";

// A service reads running before its daemon serves, and before a daemon that cannot serve (its
// port taken, its log unusable) has ended: a start is done once the daemon answers the status
// request with this version, within this bound. The look at the service's state and the status
// request follow a pause each; a request that began within the bound ends within the link
// client's reply wait.
inline constexpr int morvikServeWaitLimitMs = 10000;
inline constexpr int morvikServePollPauseMs = 50;
// How long a switch run may take from its start to its mark, also under load: a morvik.exe that
// does not answer is watched this long, a pause between looks, before it counts as a daemon.
inline constexpr int switchRunMarkLimitMs = 1000;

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

// How a caller of stopServiceOfRunningMorvik words its lines, and what a service that is not
// installed counts as.
struct ServiceStopWording {
    // The prefix of the lines, before ": ".
    const char* prefix;
    // Whether no other morvik.exe running gets the line "morvik service is not running".
    bool notRunningLine;
    // Whether a service that is not installed counts as stopped (true), or as a failure (false);
    // either without a line.
    bool notInstalledIsStopped;
    // The word between "Can't stop morvik service, " and the error text of a failed stop.
    const char* errorWord;
};

// Stops the daemon's service when another morvik.exe runs: true when none runs or the service
// was stopped, false when the stop failed (with its error line); a morvik.exe that does not run
// as the service is left alone.
bool stopServiceOfRunningMorvik(const ServiceStopWording& wording);

// True when no other morvik.exe runs or the service was stopped; false when the service is not
// installed or its stop failed.
bool stopMorvikService();

} // namespace zon
