/*
 * Both writers share writeLine, which adds a line feed and loops on write until every byte is out,
 * moving past partial writes.
 */
#include "platform/StandardOutput.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

bool writeLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        // An interrupted write retries the same bytes.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool writeStandardOutputLine(const std::string& text) {
    return writeLine(STDOUT_FILENO, text);
}

bool writeStandardErrorLine(const std::string& text) {
    return writeLine(STDERR_FILENO, text);
}

} // namespace platform
