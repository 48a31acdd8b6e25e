/*
 * Wraps Win32 process handles in the integer Handle type: openProcess yields a handle that
 * waitForProcess, processExitCode and terminateProcess use, and closeHandle releases it.
 */
#include "platform/process/ProcessHandle.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE native(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

Handle openProcess(std::uint32_t pid) {
    // What the callers do with a handle: wait for the end, read the exit code, end the process.
    const HANDLE process = ::OpenProcess(
        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (process == nullptr)
        return invalidHandle;
    return reinterpret_cast<Handle>(process);
}

bool waitForProcess(Handle process, int milliseconds) {
    // A zero or negative wait becomes a poll that returns at once.
    const DWORD timeout = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    // With no process to wait on, the call still spends the whole timeout before reporting that no
    // end was seen.
    if (process == invalidHandle) {
        ::Sleep(timeout);
        return false;
    }
    return ::WaitForSingleObject(native(process), timeout) == WAIT_OBJECT_0;
}

bool processExitCode(Handle process, std::uint32_t& exitCode) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(native(process), &code))
        return false;
    exitCode = code;
    return true;
}

bool terminateProcess(Handle process, std::uint32_t exitCode) {
    return ::TerminateProcess(native(process), exitCode) != 0;
}

void closeHandle(Handle handle) {
    // Both the invalid value and zero count as no handle, so closing one that was never opened
    // does nothing.
    if (handle != invalidHandle && handle != 0)
        ::CloseHandle(native(handle));
}

} // namespace platform
