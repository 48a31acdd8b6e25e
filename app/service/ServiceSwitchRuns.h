// The runs of the service switches (startService, stopService) among each other. Each is a
// morvik.exe that is never a daemon: it marks itself so, and the instance check of another switch
// run does not take it for a daemon that does not answer. Service starts run one at a time, so
// that a start finds the daemon of the start before it serving, not on its way up.
#pragma once

#include "platform/process/NamedHold.h"

#include <cstdint>

namespace zon {

// Marks this process as a switch run for the rest of its run.
void markServiceSwitchRun();

// Whether a switch run leaves the process `pid` out of its search for a running daemon: a switch
// run that has marked itself, or (in a switch run) a process started after this one, which may
// be a switch run that has not reached its mark yet. A daemon on its way up that is left out so
// is waited for by the start.
bool isLeftOutOfDaemonSearch(std::uint32_t pid);

// Holds the lock of the service starts while it lives. It waits for the start that holds it, at
// most for as long as a start takes at worst, and then goes on without it. Only elevated runs
// take or hold it (platform::NamedHold::takeGuarded): a run without rights, and every run while a
// process without rights has the lock's name, goes on without it at once.
class ServiceStartLock {
public:
    ServiceStartLock();

private:
    platform::NamedHold hold_;
};

} // namespace zon
