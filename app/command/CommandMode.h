// Command mode: what a run with a command or an event does after the options.
#pragma once

#include <string>
#include <vector>

namespace zon {

// The commands other than the events (element 0 is the command); answers the exit code.
int runCommand(const std::vector<std::string>& args);

} // namespace zon
