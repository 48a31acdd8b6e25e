// The four folder entries (configuration, program, log and run folder), the application
// properties that their set-up reads, and the folder report of the daemon's log.
#pragma once

#include <string>

namespace zon {

class ConfigShellPathValue;

// Made by ZonBaseConfig::initPaths; null before. Each folder text ends in the separator.
extern ConfigShellPathValue* cnfPathEntry;
extern ConfigShellPathValue* binPathEntry;
extern ConfigShellPathValue* logPathEntry;
extern ConfigShellPathValue* runPathEntry;

// "application.dir": the program folder, ending in the separator. Throws POCO's not-found
// exception when it is missing.
std::string applicationDir();

// "application.runAsService", false when absent or without a configuration.
bool runsAsService();

// The log folder text (empty before the folder entries exist).
std::string shellStringValue();

// Logs the folders, once, right after the daemon's log file is open.
void logPaths();

} // namespace zon
