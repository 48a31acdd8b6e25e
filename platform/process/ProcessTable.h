// The process table: one entry per running process. On Windows a Toolhelp process snapshot; on
// the Linux host it is read from /proc.
//
// Process scope (a setting of the Linux host's layer only): while MORVIK_HOST_PROCESS_SCOPE is set
// to a non-empty text in the calling process, a snapshot holds only the processes that were started
// with the same scope in their environment: the same folder when the value is the absolute path
// of one, however it is written (".../stage/morvik/.." is ".../stage"), else the same text. Tests
// set it to a value of their own, so that the processes of tests that run at the same time stay
// out of each other's view; unset, every process is listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr const char* processScopeVariable = "MORVIK_HOST_PROCESS_SCOPE";

struct ProcessEntry {
    std::uint32_t pid = 0;
    // The file name of the process's executable (on Windows the snapshot's szExeFile); empty when
    // the system does not show it.
    std::string exeName;
    // The Linux host's command name of the process (the file name that was run, for a script
    // too), cut to its first 15 characters. Windows keeps no such name: empty there.
    std::string commandName;

    // The entry carries `name` as its executable's file name or its command name, compared
    // without regard to ASCII case. A command name cut to its 15 characters matches a longer
    // name that begins with it.
    bool hasName(const std::string& name) const;
};

// The running processes: on Windows in the snapshot's order, on the Linux host in the order of
// their ids with zombies left out. False, with the last error set, when the table cannot be read.
bool snapshotProcesses(std::vector<ProcessEntry>& entries);

// When the running process `pid` started, as a count that orders the starts of processes (on
// Windows its creation time, on the Linux host the system's clock ticks since boot, so processes
// started within one tick read the same). False when no such process runs or it cannot be read;
// on the Linux host a process that has ended but was not yet collected counts as ended.
bool processStartTime(std::uint32_t pid, std::uint64_t& start);

} // namespace platform
