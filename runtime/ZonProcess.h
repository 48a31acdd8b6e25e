// Processes: finding another running process by its executable's name, the elevation of this
// process, running a program hidden through the shell with arguments quoted for the Windows
// command line, and the record of a child process.
#pragma once

#include "platform/process/ProcessHandle.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zon {

// The record of a child process that a caller keeps and waits on. It owns what it holds and
// closes it when it goes. runShellCommand leaves it unfilled (a shell launch gives no process
// handle).
class ZonProcess {
public:
    ZonProcess() = default;
    ~ZonProcess() { close(); }
    ZonProcess(const ZonProcess&) = delete;
    ZonProcess& operator=(const ZonProcess&) = delete;

    // Waits up to `milliseconds` for the process to end; true when it did (with `exitCode` and
    // `hasExited` set when the code could be read). A record without a process lets the full
    // time pass and answers false.
    bool wait(int milliseconds);
    // Notes the exit code of an ended process, ends one that still runs, and closes the handles
    // and the stream.
    void close();

    std::FILE* stream = nullptr;
    platform::Handle extraHandle = platform::invalidHandle;
    platform::Handle processHandle = platform::invalidHandle;
    std::uint32_t exitCode = 0; // meaningful once hasExited is set
    bool hasExited = false;
};

// The id of a running process other than this one whose executable's file name is `name`
// (".exe" appended when the name holds no ".exe" in any case), compared without regard to case;
// 0 when there is none or the process table cannot be read. With `skip`, a process for whose id
// it answers true is not counted.
std::uint32_t findOtherProcess(std::string name, bool (*skip)(std::uint32_t pid) = nullptr);

// Whether another process runs the file-name part of `path` (slash and backslash both separate),
// leaving out the processes that `skip` answers true for.
bool isProgramRunning(const std::string& path, bool (*skip)(std::uint32_t pid) = nullptr);

// Whether this process runs elevated. Computed once, on the first call, with its line.
bool isElevated();

// Forgets the computed elevation: the next isElevated computes it again. For tests that change
// the host's elevation setting.
void forgetElevation();

// Runs `file` hidden through the shell with `arguments`, in the current directory, and does not
// wait for it. The record and the label are the caller's bookkeeping and are not used. False,
// after its error lines, when the program could not be started.
bool runShellCommand(ZonProcess& record, const std::string& label, const std::string& file,
                     const std::vector<std::string>& arguments);

// As runShellCommand, but the record receives the program's process (the shell launch that keeps
// the process handle), so that the caller can wait for its end and read its exit code. Closing
// the record ends a program that still runs.
bool runShellCommandWithProcess(ZonProcess& record, const std::string& label,
                                const std::string& file, const std::vector<std::string>& arguments);

// The arguments quoted and joined by single blanks; an argument that quotes to the empty text
// while nothing is joined yet adds nothing, not even a blank.
std::string joinArguments(const std::vector<std::string>& arguments);

// One argument quoted for the Windows command line: unchanged when it holds none of blank, tab,
// line feed, vertical tab and double quote, or when it is already enclosed in double quotes.
std::string quoteArgument(const std::string& argument);

} // namespace zon
