// The system calls of the stand-in library: its knobs' environment, its journal's appends and
// the server processes it starts, finds and asks to end. One implementation per system:
// SimProcesses.cpp over the host layer, win/SimProcesses.cpp over the Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vhsim {

// The characters that end a folder in a path of this system.
extern const char* const pathSeparators;

// The value of the environment variable `name` of the calling process as it is now; false when
// it is not set.
bool readEnvironment(const char* name, std::string& value);

// Appends `text` to the file at `path` (created when missing) with a single write, so that the
// lines of several processes that share the file stay whole. Failures are ignored.
void appendText(const std::string& path, const std::string& text);

// Starts `executable` with `arguments`, detached from the caller, in `folder`. True once it
// runs, with its id in `pid`.
bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& folder, std::uint32_t& pid);

// The ids of the running processes whose executable is named `name`, other than the caller.
std::vector<std::uint32_t> processesNamed(const std::string& name);

// True once the stand-in server with id `pid` takes a request to end, so that askToEnd reaches it.
bool takesEndRequests(std::uint32_t pid);

// Asks the stand-in server with id `pid` to end.
void askToEnd(std::uint32_t pid);

} // namespace vhsim
