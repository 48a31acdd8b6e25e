// The process logger: one POCO logger "Zon" with a rotating file channel and, in a console run,
// a copy of every line on standard output. A line that a channel fails to write is reported on
// standard error, through a channel of the console copy's kind, so that a standard error that
// nobody reads holds up no caller either.
#pragma once

#include "runtime/ConsoleCopyChannel.h"
#include "runtime/LogFileChannel.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/SplitterChannel.h>

#include <atomic>
#include <string>

namespace zon {

// Internal levels; "verbose" enables exactly what "information" enables.
enum ZonLogLevel : int {
    LogNone = 0,
    LogFatal = 1,
    LogCritical = 2,
    LogError = 3,
    LogWarning = 4,
    LogNotice = 5,
    LogInformation = 6,
    LogVerbose = 7,
    LogDebug = 8,
    LogTrace = 9,
};

class ZonLogger {
public:
    explicit ZonLogger(Poco::Logger* logger);

    void fatal(std::string text);
    void critical(std::string text);
    void error(std::string text);
    void warning(std::string text);
    void notice(std::string text);
    void information(std::string text);
    void debug(std::string text);
    void trace(std::string text);

    // Sets the internal level and the library logger's level from a level name. A text that is
    // no level name leaves the internal level and goes to the library's setter unchanged, which
    // throws Poco::InvalidArgumentException for anything but the numbers 1 to 8.
    void setLevel(std::string name);

    // The console copy on standard output; it never holds up a line (ConsoleCopyChannel.h).
    void openConsole();
    // Waits up to `timeoutMs` for the console copy and the failure reports to write the lines
    // they hold; true when they have.
    bool flushConsole(int timeoutMs);
    // The same, then ends their writers, leaving one that is blocked.
    bool finishConsole(int timeoutMs);
    void openFile(std::string path, std::string rotationKilobytes, std::string purgeCount,
                  std::string pattern);

    int level() const { return level_; }
    // Lines that a channel failed to write; the failure itself is only reported on stderr.
    unsigned long failedWrites() const { return failedWrites_.load(); }
    // The report of `count` failure reports that standard error did not take.
    static std::string droppedReportsText(unsigned long count);
    // The file channel, null before openFile.
    LogFileChannel* fileChannel() { return fileChannel_.get(); }
    Poco::Logger& pocoLogger() { return *pocoLogger_; }

private:
    void write(Poco::Message::Priority priority, std::string& text);
    void reportFailure(const std::string& text);

    Poco::AutoPtr<LogFileChannel> fileChannel_;
    Poco::AutoPtr<ConsoleCopyChannel> consoleChannel_;
    Poco::AutoPtr<Poco::SplitterChannel> splitterChannel_;
    Poco::Logger* pocoLogger_;
    int level_ = LogNone;
    bool hasPrefix_ = false;
    std::string prefix_;
    std::atomic<unsigned long> failedWrites_{0};
    Poco::AutoPtr<ConsoleCopyChannel> failureReports_;
};

} // namespace zon
