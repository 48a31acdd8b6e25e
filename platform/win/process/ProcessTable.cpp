/*
 * Lists the running processes by executable name and reads the creation time of a process that
 * still runs. snapshotProcesses fills entries that ProcessEntry::hasName matches without regard to
 * case, and processStartTime opens the process by pid for its times and exit code.
 */
#include "platform/process/ProcessTable.h"

#include "platform/win/WideText.h"

#include <windows.h>

#include <tlhelp32.h>

namespace platform {

namespace {

// Only ASCII letters fold; every other byte, including each byte of a multi-byte character, must
// match exactly.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

} // namespace

bool ProcessEntry::hasName(const std::string& name) const {
    // Windows keeps no command name of its own: the executable's file name is the only name.
    return !exeName.empty() && equalsIgnoringCase(exeName, name);
}

bool snapshotProcesses(std::vector<ProcessEntry>& entries) {
    // The vector is emptied first, so a failed snapshot leaves it empty rather than stale.
    entries.clear();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool more = ::Process32FirstW(snapshot, &entry) != 0;
    // The walk ends with "no more files"; any other code is a failure of the walk.
    const DWORD firstError = more ? ERROR_SUCCESS : ::GetLastError();
    // Only the first call's error is checked: if Process32NextW fails midway, the walk stops and
    // the entries read so far are returned as success.
    while (more) {
        ProcessEntry process;
        process.pid = entry.th32ProcessID;
        process.exeName = narrowText(entry.szExeFile);
        entries.push_back(std::move(process));
        more = ::Process32NextW(snapshot, &entry) != 0;
    }
    ::CloseHandle(snapshot);
    if (firstError != ERROR_SUCCESS && firstError != ERROR_NO_MORE_FILES) {
        ::SetLastError(firstError);
        return false;
    }
    return true;
}

bool processStartTime(std::uint32_t pid, std::uint64_t& start) {
    // Limited query rights are enough both for the times and for the exit code.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return false;
    FILETIME created, exited, kernel, user;
    const bool read = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    DWORD exitCode = 0;
    // An exited process whose object is still open reports times too; requiring STILL_ACTIVE makes
    // that case a failure.
    const bool runs = GetExitCodeProcess(process, &exitCode) != 0 && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    if (!read || !runs)
        return false;
    // Joins the two 32-bit halves of the FILETIME into one count of 100-nanosecond intervals: high
    // 1 and low 5 give 4294967301.
    start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

} // namespace platform
