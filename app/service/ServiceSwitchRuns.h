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

// Whether the process `pid` is a switch run.
bool isServiceSwitchRun(std::uint32_t pid);

// Holds the lock of the service starts while it lives. It waits for the start that holds it, at
// most for as long as a start takes at worst, and then goes on without it.
class ServiceStartLock {
public:
    ServiceStartLock();

private:
    platform::NamedHold hold_;
};

} // namespace zon
