#include "app/service/ServiceSwitchRuns.h"

#include "platform/FileSystem.h"
#include "platform/process/ProcessTable.h"
#include "runtime/FileUtils.h"

#include <Poco/Thread.h>

#include <string>

namespace zon {

namespace {

constexpr const char startLockName[] = "morvik-service-start";
// A start stops an unusable daemon's service (10 seconds without progress), starts the service
// (its wait hints) and waits for the daemon to serve (10 seconds).
constexpr std::uint64_t startLockWaitLimitMs = 60000;
constexpr long startLockPollPauseMs = 20;

std::string switchRunName(std::uint32_t pid) {
    return "morvik-switch-run-" + std::to_string(pid);
}

platform::NamedHold switchRunMark;
// This switch run's start, once it is marked; 0 before, or when it cannot be read.
std::uint64_t switchRunStart = 0;

} // namespace

void markServiceSwitchRun() {
    // Without the mark the run is merely counted as any other morvik.exe.
    switchRunMark.take(switchRunName(platform::currentProcessId()));
    if (!platform::processStartTime(platform::currentProcessId(), switchRunStart))
        switchRunStart = 0;
}

bool isLeftOutOfDaemonSearch(std::uint32_t pid) {
    // A switch run marks itself sooner after its start than it searches: one started before
    // this one is marked by now, and one started after it is left out by its start.
    std::uint64_t start = 0;
    if (switchRunStart != 0 && platform::processStartTime(pid, start) && start >= switchRunStart)
        return true;
    return platform::isNameHeld(switchRunName(pid));
}

ServiceStartLock::ServiceStartLock() {
    // Only a start of an elevated run is waited for: a run that cannot hold the lock (it is not
    // elevated, or a process without rights made the name first) goes on without it.
    const std::uint64_t began = tickMilliseconds();
    while (hold_.takeGuarded(startLockName) == platform::NamedHold::Guarded::Held &&
           tickMilliseconds() - began < startLockWaitLimitMs)
        Poco::Thread::sleep(startLockPollPauseMs);
}

} // namespace zon
