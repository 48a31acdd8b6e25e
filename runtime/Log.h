// The eight level functions. Before the process logger exists every line goes to standard
// output in its console form ("WW: text"); afterwards lines are filtered by the logger's level.
// Either way a line stays one line: its control bytes are written escaped (LineEscape.h).
#pragma once

#include <string>

namespace zon {

class ZonLogger;

void logFatal(std::string text);
void logCritical(std::string text);
void logError(std::string text);
void logWarning(std::string text);
void logNotice(std::string text);
void logInfo(std::string text);
void logDebug(std::string text);
void logTrace(std::string text);

// The process logger, null before the daemon opens its log.
ZonLogger* getLogger();
void setProcessLogger(ZonLogger* logger);

bool isDebugEnabled(const ZonLogger* logger);
bool isTraceEnabled(const ZonLogger* logger);

// One line on standard output, its control bytes escaped as in the level functions' lines.
void printLine(const std::string& text);

// A debug line through the process logger only, when it logs at debug level: without a logger
// nothing is written, not even on the console.
void logDebugThroughLogger(const std::string& text);

// Test seam: an observer sees every line that a level function writes (console or logger),
// with the level's two-letter form ("WW", "EE", ...). Null removes it.
using LogObserver = void (*)(const char* levelTag, const std::string& text);
void setLogObserver(LogObserver observer);

} // namespace zon
