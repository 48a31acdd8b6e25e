/*
 * Finds and removes a log's oldest archives beyond a count. purge lists the log's folder, keeps
 * the regular files whose names pass isArchiveName, sorts them oldest first and removes all but
 * the newest count. Library failures are swallowed per entry, per removal and for the whole
 * folder.
 */
#include "runtime/LogArchivePurge.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zon {

namespace {

constexpr std::size_t stampDigits = 17;

// An empty range counts as all digits, so callers check the length first.
bool allDigits(const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

struct Archive {
    std::string path;
    std::string name;
    Poco::Timestamp changed;
};

} // namespace

LogArchivePurge::LogArchivePurge(std::size_t count) : count_(count) {
    if (count == 0)
        throw Poco::InvalidArgumentException("purgeCount", "0");
}

bool LogArchivePurge::isArchiveName(const std::string& logFileName, const std::string& name) {
    // For "zon.log" (7 bytes) the stamp fills bytes 8 to 24, so an archive name is at least 25
    // bytes. "zon.log." plus 17 digits passes, alone or followed by ".2"; "zon.log.bak" or a name
    // ending in "." fails.
    const std::size_t stampAt = logFileName.size() + 1;
    const std::size_t stampEnd = stampAt + stampDigits;
    if (name.size() < stampEnd || name.compare(0, logFileName.size(), logFileName) != 0 ||
        name[logFileName.size()] != '.' || !allDigits(name, stampAt, stampEnd))
        return false;
    if (name.size() == stampEnd)
        return true;
    return name[stampEnd] == '.' && name.size() > stampEnd + 1 &&
           allDigits(name, stampEnd + 1, name.size());
}

void LogArchivePurge::purge(const std::string& logPath) const {
    try {
        Poco::Path path(logPath);
        path.makeAbsolute();
        const std::string logFileName = path.getFileName();
        std::vector<Archive> archives;
        for (Poco::DirectoryIterator it(path.parent()), end; it != end; ++it) {
            if (!isArchiveName(logFileName, it.name()))
                continue;
            try {
                if (it->isFile())
                    archives.push_back({it.path().toString(), it.name(), it->getLastModified()});
            } catch (const Poco::Exception&) {
                // Gone meanwhile, or a link to nothing: not an archive to count.
            }
        }
        if (archives.size() <= count_)
            return;
        std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
            // Equal change times fall back to the name, so the order does not depend on the
            // listing.
            return a.changed != b.changed ? a.changed < b.changed : a.name < b.name;
        });
        // With 7 archives and a count of 5, i runs 0 and 1, leaving the 5 newest.
        for (std::size_t i = 0; i + count_ < archives.size(); ++i) {
            try {
                Poco::File(archives[i].path).remove();
            } catch (const Poco::Exception&) {
                // Held open or gone already: the next purge tries again.
            }
        }
    } catch (const Poco::Exception&) {
        // The folder cannot be read: nothing is removed.
    }
}

} // namespace zon
