// The process behind a running service: whether it still runs, and the request to end.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Starts the service program of `commandLine` (the Windows command-line form) detached, in the
// root folder, with the caller's environment and the service marker, and without a console.
// True with its process id once the program runs; false with the last error set (2 when the
// program does not exist, 5 when it may not be run).
bool launchServiceProcess(const std::string& commandLine, std::uint32_t& pid);

// True while the process `pid` that started at `start` runs.
bool serviceProcessRuns(std::uint32_t pid, std::uint64_t start);

// Asks that process to end (SIGTERM) and does not wait. False with the last error set; a
// process that has gone already gives 1062 (the service is not active).
bool requestServiceProcessEnd(std::uint32_t pid, std::uint64_t start);

} // namespace platform
