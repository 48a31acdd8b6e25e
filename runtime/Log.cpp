/*
 * Routes the eight level functions through emit, each with a constant LevelForm holding its tag,
 * console format, threshold and ZonLogger member. emit filters by the process logger's level and
 * escapes control bytes. It then shows the line to any observer and either prints it or hands it
 * to the logger.
 */
#include "runtime/Log.h"

#include "runtime/LineEscape.h"
#include "runtime/ZonLogger.h"

#include <atomic>
#include <cstdio>

namespace zon {

namespace {

ZonLogger* processLogger = nullptr;
std::atomic<LogObserver> logObserver{nullptr};

struct LevelForm {
    const char* tag;
    const char* consoleFormat;
    int threshold;
    void (ZonLogger::*write)(std::string);
};

const LevelForm fatalForm{"FF", "FF: %s\n", LogFatal, &ZonLogger::fatal};
const LevelForm criticalForm{"CC", "CC: %s\n", LogCritical, &ZonLogger::critical};
const LevelForm errorForm{"EE", "EE: %s\n", LogError, &ZonLogger::error};
const LevelForm warningForm{"WW", "WW: %s\n", LogWarning, &ZonLogger::warning};
const LevelForm noticeForm{"NN", "NN: %s\n", LogNotice, &ZonLogger::notice};
const LevelForm infoForm{"II", "II: %s\n", LogInformation, &ZonLogger::information};
const LevelForm debugForm{"DD", "DD: %s\n", LogDebug, &ZonLogger::debug};
const LevelForm traceForm{"TT", "TT: %s\n", LogTrace, &ZonLogger::trace};

// Every line of the level functions passes here, for the console and for the logger's file and
// console channels alike: the one place where control bytes are escaped (LineEscape.h).
void emit(const LevelForm& form, std::string& text) {
    ZonLogger* logger = processLogger;
    // With a logger, a line passes only when its threshold is at most the logger's level. At
    // LogWarning (4), logInfo (6) is dropped and logError (3) passes; the starting LogNone (0)
    // drops every line.
    if (logger != nullptr && logger->level() < form.threshold)
        return;
    // Done after the filter, so dropped lines are never scanned, and before the observer, which
    // sees the text as it is written.
    escapeControlBytes(text);
    if (LogObserver observer = logObserver.load())
        observer(form.tag, text);
    // Without a logger nothing is filtered, so debug and trace lines print too.
    if (logger == nullptr) {
        std::printf(form.consoleFormat, text.c_str());
        std::fflush(stdout);
        return;
    }
    (logger->*form.write)(std::move(text));
}

} // namespace

void logFatal(std::string text) {
    emit(fatalForm, text);
}
void logCritical(std::string text) {
    emit(criticalForm, text);
}
void logError(std::string text) {
    emit(errorForm, text);
}
void logWarning(std::string text) {
    emit(warningForm, text);
}
void logNotice(std::string text) {
    emit(noticeForm, text);
}
void logInfo(std::string text) {
    emit(infoForm, text);
}
void logDebug(std::string text) {
    emit(debugForm, text);
}
void logTrace(std::string text) {
    emit(traceForm, text);
}

ZonLogger* getLogger() {
    return processLogger;
}

void setProcessLogger(ZonLogger* logger) {
    processLogger = logger;
}

bool isDebugEnabled(const ZonLogger* logger) {
    return logger != nullptr && logger->level() >= LogDebug;
}

bool isTraceEnabled(const ZonLogger* logger) {
    return logger != nullptr && logger->level() >= LogTrace;
}

void setLogObserver(LogObserver observer) {
    logObserver.store(observer);
}

void printLine(const std::string& text) {
    // Not through emit, so there is no filter and no observer; the text is copied only when a byte
    // needs escaping.
    if (!hasControlBytes(text)) {
        std::printf("%s\n", text.c_str());
        return;
    }
    std::string escaped = text;
    escapeControlBytes(escaped);
    std::printf("%s\n", escaped.c_str());
}

void logDebugThroughLogger(const std::string& text) {
    // Without a logger this is false, so the line never falls through to the console form.
    if (isDebugEnabled(getLogger()))
        logDebug(text);
}

} // namespace zon
