// Runs the hook line of an event as the real server does on this system and waits for its end.
// One implementation per system: HookRun.cpp on the Linux host, win/HookRun.cpp on Windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qxvh {

struct HookOutcome {
    bool ran = false;   // the hook's program ran to its end by itself
    int exitCode = 0;   // its exit code, when it ran
    std::string reason; // why it could not run or did not end, otherwise
};

// Runs `text` (the part of the hook line `key` after its equals sign) with the event's `values`
// in place of their placeholders, in the server's working folder and environment, standard
// input from the null device and its output appended to `outputPath` (nowhere when empty or
// not writable), and waits up to `limitSeconds` for it; a program still running then is killed.
HookOutcome runHookLine(const std::string& key, const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        const std::string& outputPath, int limitSeconds);

} // namespace qxvh
