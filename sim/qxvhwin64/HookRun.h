// Runs the program of a hook line directly (no shell) and waits for its end.
#pragma once

#include <string>
#include <vector>

namespace qxvh {

struct HookOutcome {
    bool ran = false;   // the program ran to its end by itself
    int exitCode = 0;   // its exit code, when it ran
    std::string reason; // why it could not run or did not end, otherwise
};

// Starts `program` (a path, taken as it is) with `arguments` after the program itself, in the
// server's working folder and environment, standard input from /dev/null and its output
// appended to `outputPath` (nowhere when empty or not writable), and waits up to
// `limitSeconds` for it; a program still running then is killed.
HookOutcome runHookProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputPath, int limitSeconds);

} // namespace qxvh
