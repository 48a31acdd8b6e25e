// What the command-mode switch stopService does: stop the daemon's service when another
// morvik.exe runs.
#pragma once

namespace zon {

// True when there was nothing to stop (no other morvik.exe runs, or the daemon's service is not
// installed) or the service was stopped; false when stopping it failed. A morvik.exe that does
// not run as the service is left alone.
bool stopRunningInstances();

} // namespace zon
