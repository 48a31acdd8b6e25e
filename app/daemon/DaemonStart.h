// The daemon's start and shutdown: opens the log, reports the configuration, and runs until the
// termination request.
#pragma once

#include <functional>
#include <string>

namespace zon {

struct DaemonSettings {
    // The program folder, ending in the separator.
    std::string programDir;
    // The log file's path; empty for the default in the program folder.
    std::string logFilePath;
    // The level to apply once the log is open; empty for none.
    std::string logLevel;
    // Blocks until the termination request (the application framework's wait).
    std::function<void()> waitForTermination;
};

// The daemon's whole run; answers its exit code.
int runDaemonStart(const DaemonSettings& settings);

} // namespace zon
