// Starting a program hidden, in the given folder, detached from the caller's console and its
// console control events, inheriting no handle or descriptor of the caller.
//
// On Windows: CreateProcess with a console of the program's own that has no window (programs it
// starts in turn share that console) in a process group of its own, and a windowed program's
// window hidden; the shell launches are ShellExecute with SW_HIDE. Paths and texts are UTF-8.
//
// On the Linux host, in place of a shell launch with a hidden window: a session of its own, no
// console (standard input, output and error on /dev/null), default signal handling. Launched
// detached, no zombie of it stays behind with the caller: it is handed to the system's reaper at
// once. Launched hidden with its handle, it stays the caller's child, for a caller that waits for
// its end.
#pragma once

#include "platform/process/ProcessHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Finds `file` and starts it with `arguments` in `directory`. A file without a folder
// separator is looked for in `directory`, then in the folders of PATH (on Windows: where Windows
// looks for a program, PATH included); a relative file with a separator is taken relative to
// `directory`. Where the file name has no extension, the name followed by ".exe" is tried after
// the name itself. The program receives `arguments` as they are (on Windows they are quoted on
// its command line so that its runtime splits them back). True once the program runs, with its
// id in `pid` when given; false with the last error set (2 when no such program is found, 5 when
// it may not be run, or the code of the failed start: on Windows 193 for a file that is no
// program). With `environment` ("NAME=value" texts) the program gets that environment instead of
// the caller's.
bool launchDetached(const std::string& file, const std::vector<std::string>& arguments,
                    const std::string& directory, std::uint32_t* pid = nullptr,
                    const std::vector<std::string>* environment = nullptr);

// As launchDetached, but the program stays the caller's child, so that the caller can wait for
// its end and read its exit code: `process` receives its handle, which the caller closes (on the
// Linux host that collects the child).
bool launchHidden(const std::string& file, const std::vector<std::string>& arguments,
                  const std::string& directory, Handle& process);

// The shell launch itself: `parameters` is one text in the Windows command-line form, split
// into the program's arguments as the program's runtime would (platform/process/CommandLine.h).
bool shellExecuteHidden(const std::string& file, const std::string& parameters,
                        const std::string& directory);

// The shell launch that keeps the program's process handle (on the Linux host launchHidden). On
// Windows a shell launch that starts no process of its own leaves `process` invalid.
bool shellExecuteHiddenProcess(const std::string& file, const std::string& parameters,
                               const std::string& directory, Handle& process);

} // namespace platform
