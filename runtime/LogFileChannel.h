// The daemon's log file: POCO's FileChannel as the logger uses it (size rotation, archives
// named by a UTC time stamp, a purge by count), with rules of our own where POCO 1.11 loses
// what it should keep. A failed write (a full disk) costs only its line: what it left of the
// line is cut off, so every line in the file is whole; the file is opened afresh for the next
// one instead of being archived as full (LogRotationRule.h); and the purge removes only this
// log's own archives (LogArchivePurge.h).
//
// Properties: "path"; "rotation" (LogRotationRule::fromText); "archive", only "timestamp";
// "purgeCount", a number above 0. Rotation needs both "rotation" and "archive".
#pragma once

#include "runtime/LogArchivePurge.h"
#include "runtime/LogRotationRule.h"

#include <Poco/ArchiveStrategy.h>
#include <Poco/Channel.h>
#include <Poco/DateTime.h>
#include <Poco/LogFile.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zon {

class LogFileChannel : public Poco::Channel {
public:
    LogFileChannel();

    void open() override;
    void close() override;
    // Writes the line, after archiving the file when it has reached its size. Throws the
    // library's exception when the line cannot be written.
    void log(const Poco::Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

    // The size rule in force, none before "rotation" is set.
    std::optional<LogRotationRule> rotationRule() const;

protected:
    ~LogFileChannel() override;

private:
    void openFile();
    void rotate();
    // After a failed line: closes the file and cuts it back to `size`, its size before the line.
    void dropFailedLine(std::uint64_t size);

    mutable std::mutex mutex_;
    std::string path_;
    std::string rotationText_;
    std::string archiveText_;
    std::string purgeCountText_;
    std::optional<LogRotationRule> rotation_;
    std::optional<LogArchivePurge> purge_;
    Poco::ArchiveByTimestampStrategy<Poco::DateTime> archive_;
    std::unique_ptr<Poco::LogFile> file_;
    // A fragment of a failed line that could not be cut off: the next line ends it first.
    bool fragmentLeft_ = false;
};

} // namespace zon
