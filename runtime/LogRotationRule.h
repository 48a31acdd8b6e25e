// When the log file is archived: once it holds its size limit. The size is the one that the
// open file reports, so it has to be a real one: the stream of a failed write (a full disk)
// reports none, and POCO's size rule read that as a full file and archived the file again at
// every line, each archive an almost empty fragment that pushed a real one out of the count.
#pragma once

#include <cstdint>
#include <string>

namespace zon {

class LogRotationRule {
public:
    // The size a file reports when it cannot tell its size (POCO's LogFile after a failed write).
    static constexpr std::uint64_t unknownSize = ~std::uint64_t{0};

    explicit LogRotationRule(std::uint64_t limitBytes);

    // Reads a size in POCO's forms: "<n>" bytes, "<n> K" kilobytes, "<n> M" megabytes, n above
    // 0; throws Poco::InvalidArgumentException for anything else.
    static LogRotationRule fromText(const std::string& text);

    // True when a file of `fileSize` bytes is to be archived before the next line.
    bool mustRotate(std::uint64_t fileSize) const;

    std::uint64_t limitBytes() const { return limitBytes_; }

private:
    std::uint64_t limitBytes_;
};

} // namespace zon
