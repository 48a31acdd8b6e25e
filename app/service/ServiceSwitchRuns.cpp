#include "app/service/ServiceSwitchRuns.h"

#include "platform/FileSystem.h"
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

} // namespace

void markServiceSwitchRun() {
    // Without the mark the run is merely counted as any other morvik.exe.
    switchRunMark.take(switchRunName(platform::currentProcessId()));
}

bool isServiceSwitchRun(std::uint32_t pid) {
    return platform::isNameHeld(switchRunName(pid));
}

ServiceStartLock::ServiceStartLock() {
    const std::uint64_t began = tickMilliseconds();
    while (!hold_.take(startLockName) && tickMilliseconds() - began < startLockWaitLimitMs)
        Poco::Thread::sleep(startLockPollPauseMs);
}

} // namespace zon
