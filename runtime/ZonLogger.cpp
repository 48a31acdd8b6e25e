/*
 * Wraps one POCO logger. The eight level methods funnel into write, which adds the optional prefix
 * and hands the line to the library logger. A channel's failure is caught, counted and reported
 * through a separate console-copy channel. openFile joins a console copy to the file only when
 * openConsole came first. flushConsole and finishConsole split one time budget between the console
 * copy and the failure reports.
 */
#include "runtime/ZonLogger.h"

#include <Poco/FormattingChannel.h>
#include <Poco/PatternFormatter.h>

#include <algorithm>
#include <chrono>

namespace zon {

namespace {

// What is left of `timeoutMs` that began at `start`.
int millisecondsLeft(std::chrono::steady_clock::time_point start, int timeoutMs) {
    // Clamped at 0: with 500 ms given and 620 spent, the second wait gets 0, not -120.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return std::max(0, timeoutMs - static_cast<int>(spent.count()));
}

Poco::AutoPtr<Poco::PatternFormatter> makeFormatter(const std::string& pattern) {
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter);
    formatter->setProperty("pattern", pattern);
    formatter->setProperty("times", "local");
    return formatter;
}

} // namespace

// The failure-report channel is built here, so reportFailure has one whether or not openConsole or
// openFile ever runs.
ZonLogger::ZonLogger(Poco::Logger* logger)
    : pocoLogger_(logger),
      failureReports_(new ConsoleCopyChannel(ConsoleCopyChannel::defaultCapacity,
                                             &ConsoleCopyChannel::writeToStandardError,
                                             &ZonLogger::droppedReportsText)) {}

std::string ZonLogger::droppedReportsText(unsigned long count) {
    return "Standard error not read, " + std::to_string(count) +
           (count == 1 ? " failure report" : " failure reports") + " dropped";
}

void ZonLogger::reportFailure(const std::string& text) {
    ++failedWrites_;
    failureReports_->log(Poco::Message(pocoLogger_->name(), text, Poco::Message::PRIO_ERROR));
}

void ZonLogger::write(Poco::Message::Priority priority, std::string& text) {
    // Without a prefix the caller's text is moved into the line, not copied.
    std::string line = hasPrefix_ ? prefix_ + text : std::move(text);
    try {
        if (pocoLogger_->getLevel() >= priority)
            pocoLogger_->log(Poco::Message(pocoLogger_->name(), line, priority));
    } catch (const Poco::Exception& e) {
        // A channel that fails (disk full, file removed) must not take its caller down.
        reportFailure(e.displayText());
    } catch (const std::exception& e) {
        // Failures outside POCO's exception hierarchy, such as std::bad_alloc, are caught here
        // too.
        reportFailure(e.what());
    }
}

void ZonLogger::fatal(std::string text) {
    write(Poco::Message::PRIO_FATAL, text);
}
void ZonLogger::critical(std::string text) {
    write(Poco::Message::PRIO_CRITICAL, text);
}
void ZonLogger::error(std::string text) {
    write(Poco::Message::PRIO_ERROR, text);
}
void ZonLogger::warning(std::string text) {
    write(Poco::Message::PRIO_WARNING, text);
}
void ZonLogger::notice(std::string text) {
    write(Poco::Message::PRIO_NOTICE, text);
}
void ZonLogger::information(std::string text) {
    write(Poco::Message::PRIO_INFORMATION, text);
}
void ZonLogger::debug(std::string text) {
    write(Poco::Message::PRIO_DEBUG, text);
}
void ZonLogger::trace(std::string text) {
    write(Poco::Message::PRIO_TRACE, text);
}

void ZonLogger::setLevel(std::string name) {
    static const struct {
        const char* name;
        int level;
        const char* pocoName;
    } levels[] = {
        {"trace", LogTrace, "trace"},           {"debug", LogDebug, "debug"},
        {"verbose", LogVerbose, "information"}, {"information", LogInformation, "information"},
        {"notice", LogNotice, "notice"},        {"warning", LogWarning, "warning"},
        {"error", LogError, "error"},           {"critical", LogCritical, "critical"},
        {"fatal", LogFatal, "fatal"},           {"none", LogNone, "none"},
    };
    for (const auto& entry : levels) {
        // "verbose" sets level_ to LogVerbose (7), which lets information lines (6) pass emit but
        // not debug lines (8); the library gets "information".
        if (name == entry.name) {
            level_ = entry.level;
            pocoLogger_->setLevel(entry.pocoName);
            return;
        }
    }
    // level_ keeps its old value here, so emit still filters by it.
    pocoLogger_->setLevel(name);
}

void ZonLogger::openConsole() {
    // Only creates the channel; openFile wires it in, so opening the console after openFile adds
    // no copy.
    consoleChannel_ = new ConsoleCopyChannel;
}

bool ZonLogger::flushConsole(int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    // The console copy gets the full budget and the failure reports get what is left; both waits
    // run before the results are combined.
    const bool console = !consoleChannel_ || consoleChannel_->flush(timeoutMs);
    return failureReports_->flush(millisecondsLeft(start, timeoutMs)) && console;
}

bool ZonLogger::finishConsole(int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    const bool console = !consoleChannel_ || consoleChannel_->finish(timeoutMs);
    return failureReports_->finish(millisecondsLeft(start, timeoutMs)) && console;
}

void ZonLogger::openFile(std::string path, std::string rotationKilobytes, std::string purgeCount,
                         std::string pattern) {
    fileChannel_ = new LogFileChannel;
    fileChannel_->setProperty("path", path);
    // The size is in kilobytes: "1024" gives a limit of 1048576 bytes.
    fileChannel_->setProperty("rotation", rotationKilobytes + " K");
    fileChannel_->setProperty("archive", "timestamp");
    // A bad count throws before any setChannel call, so the logger keeps its earlier channel.
    fileChannel_->setProperty("purgeCount", purgeCount);

    auto formatter = makeFormatter(pattern);
    Poco::AutoPtr<Poco::FormattingChannel> fileOut(
        new Poco::FormattingChannel(formatter, fileChannel_));

    if (consoleChannel_) {
        splitterChannel_ = new Poco::SplitterChannel;
        splitterChannel_->addChannel(fileOut);
        Poco::AutoPtr<Poco::FormattingChannel> consoleOut(
            new Poco::FormattingChannel(makeFormatter("%q%q: %t"), consoleChannel_));
        splitterChannel_->addChannel(consoleOut);
        pocoLogger_->setChannel(splitterChannel_);
    } else {
        pocoLogger_->setChannel(fileOut);
    }
}

} // namespace zon
