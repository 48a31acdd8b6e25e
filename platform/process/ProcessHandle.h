// Handles of processes: on Windows the process HANDLE, on the Linux host a process descriptor
// of the system (a pidfd). The invalid handle has all bits set, as on Windows.
#pragma once

#include <cstdint>

namespace platform {

using Handle = std::intptr_t;
constexpr Handle invalidHandle = -1;

// A handle of the process with id `pid` that serves the calls below, or invalidHandle with the
// last error set.
Handle openProcess(std::uint32_t pid);

// Waits up to `milliseconds` for the process to end; true when it has. Waiting on the invalid
// handle lets the full time pass and answers false (on Windows it names the calling process,
// which never ends while it waits).
bool waitForProcess(Handle process, int milliseconds);

// The exit code of an ended process, or STILL_ACTIVE_CODE (259) while the process runs. False,
// with the last error set, when the code cannot be read (on the Linux host: an ended process
// that is not the caller's child).
bool processExitCode(Handle process, std::uint32_t& exitCode);

// Ends the process at once with `exitCode` (on the Linux host by SIGKILL, which cannot choose the
// exit code). False, with the last error set, when it cannot be ended.
bool terminateProcess(Handle process, std::uint32_t exitCode);

// Closes any handle; on the Linux host an ended child of the caller is reaped with it.
void closeHandle(Handle handle);

} // namespace platform
