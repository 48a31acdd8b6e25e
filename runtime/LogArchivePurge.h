// Keeps the newest `count` archives of one log file and removes older ones. Only the names that
// the time-stamp archive makes are archives: the log's file name, ".", the 17 digits of the time
// stamp (YYYYMMDDhhmmssiii), and ".<number>" when an archive of the same stamp existed. POCO's
// purge took every file whose name began with the log's name and a dot, so a user's
// "morvik-daemon.log.bak", or "morvik.exe" itself beside a log named "morvik", went too.
#pragma once

#include <cstddef>
#include <string>

namespace zon {

class LogArchivePurge {
public:
    // `count` above 0.
    explicit LogArchivePurge(std::size_t count);

    // True when `name` is the name of an archive of the log file named `logFileName`.
    static bool isArchiveName(const std::string& logFileName, const std::string& name);

    // Removes the oldest archives (by their last change, then by name) of the log at `logPath`
    // beyond the count. A file that cannot be removed stays; nothing is thrown.
    void purge(const std::string& logPath) const;

    std::size_t count() const { return count_; }

private:
    std::size_t count_;
};

} // namespace zon
