// Opening the daemon's log file and controlling its level, with the logging unit's entries.
#pragma once

#include <string>

namespace zon {

// Creates the process logger over one file (and the console when not running as a service),
// applies the level entry and writes the banner. With `ownFileOnly` (a file in a folder that
// others may write to) the path must hold, or be given, a regular file of this user, reached
// without following a link.
bool openLog(std::string banner, std::string path, bool ownFileOnly = false);

// Decides the log file from `name` and the configuration, opens it, and falls back to a dated
// file in the temporary folder.
bool initLogFile(std::string banner, std::string name);

// Registers the logging entries and settles the log file's path; always true.
bool logFileNameEntry(std::string name);

void setLogLevel(std::string name, bool quiet);

bool onLogLevelChanged(void* context, std::string name);

bool logInfoIfAny(std::string text);

// At the daemon's end: gives the console copy a bounded time for its last lines, then leaves it
// (a console that is not read must not keep the process from ending).
void finishLogConsole();

// The log file in use.
std::string currentLogFilePath();

} // namespace zon
