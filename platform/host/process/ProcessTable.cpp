/*
 * Builds the process table from /proc. For each numeric entry, its stat line gives the command
 * name, state and start time, and its exe link gives the executable name. When a scope is set, its
 * environ decides whether the process belongs to that scope. Zombie and dead processes are dropped
 * and the list is sorted by pid. processStartTime reads the same start time, so a pid together
 * with its start time names one run of a process. hasName matches either name without regard to
 * ASCII case.
 */
#include "platform/process/ProcessTable.h"

#include "platform/WinError.h"
#include "platform/host/process/ProcessScope.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The system keeps command names of at most this many characters.
constexpr std::size_t commandNameLimit = 15;

// Reads until end of file or a read error, retrying EINTR; it returns true whenever the open
// worked, so a failed read leaves whatever was read before it.
bool readSmallFile(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Compares the first `length` characters, folding only ASCII letters; it returns false when either
// string is shorter than `length`.
bool equalsIgnoringCase(const std::string& a, const std::string& b, std::size_t length) {
    if (a.size() < length || b.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string fileNamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty name when the exe link cannot be read; a target longer than 4095 bytes is cut there.
std::string executableName(const std::string& procDir) {
    char target[4096];
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    std::string path(target, static_cast<std::size_t>(n));
    // A process whose executable file was removed still runs that program.
    static const std::string deleted = " (deleted)";
    // Strips the suffix the kernel adds for a removed file: "/usr/bin/tool (deleted)" gives
    // "tool". The strict ">" leaves a path that is only the suffix alone.
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    return fileNamePart(path);
}

// The fields of a process's stat line that the table reads.
struct StatFields {
    std::string commandName;
    char state = '?';
    std::uint64_t startTime = 0;
};

// The stat line "pid (command) state ppid ...". The command may hold blanks and parentheses, so
// the fields after it are counted from the last ')': the state is field 3, the start time field 22.
bool readStat(const std::string& procDir, StatFields& fields) {
    std::string stat;
    if (!readSmallFile(procDir + "/stat", stat))
        return false;
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // Taken between the first '(' and the last ')': "12 (a) b) S 1 ..." gives "a) b".
    fields.commandName = stat.substr(open + 1, close - open - 1);
    const char* field = stat.c_str() + close + 1;
    // Each pass skips the blanks and then the token of one field, from 3 through 21. This leaves
    // `field` just before field 22, and strtoull skips the leading blank.
    for (int index = 3; index < 22; ++index) {
        while (*field == ' ')
            ++field;
        // A line with fewer than 22 fields is rejected.
        if (*field == '\0')
            return false;
        if (index == 3)
            fields.state = *field;
        while (*field != ' ' && *field != '\0')
            ++field;
    }
    char* end = nullptr;
    fields.startTime = std::strtoull(field, &end, 10);
    // Succeeds only when digits were read and a blank, newline or the end follows them.
    return end != field && (*end == ' ' || *end == '\n' || *end == '\0');
}

bool ended(const StatFields& fields) {
    // 'Z' is a zombie and 'X' is dead; neither runs any more.
    return fields.state == 'Z' || fields.state == 'X';
}

// Whether the process was started with `scope` (in the compared form) as its scope.
bool inScope(const std::string& procDir, const std::string& scope) {
    std::string environment;
    // A process whose environment cannot be read counts as outside the scope.
    if (!readSmallFile(procDir + "/environ", environment))
        return false;
    const std::string prefix = std::string(processScopeVariable) + "=";
    std::size_t at = 0;
    // The environment is a series of NUL-ended "KEY=value" entries. The first entry with the
    // prefix decides, and its value is put in the compared form before the match.
    while (at < environment.size()) {
        const auto end = environment.find('\0', at);
        const std::size_t length = (end == std::string::npos ? environment.size() : end) - at;
        if (length >= prefix.size() && environment.compare(at, prefix.size(), prefix) == 0)
            return comparedProcessScope(
                       environment.substr(at + prefix.size(), length - prefix.size())) == scope;
        // The extra 1 steps past the NUL; at the last entry without one, this moves beyond the
        // size and ends the loop.
        at += length + 1;
    }
    return false;
}

} // namespace

// The executable name must match at full length. A command name of exactly 15 characters also
// matches a longer name whose first 15 agree, so "averyveryverylongname" matches
// "averyveryverylo".
bool ProcessEntry::hasName(const std::string& name) const {
    if (!exeName.empty() && exeName.size() == name.size() &&
        equalsIgnoringCase(exeName, name, name.size()))
        return true;
    if (commandName.empty())
        return false;
    if (commandName.size() == name.size())
        return equalsIgnoringCase(commandName, name, name.size());
    return commandName.size() == commandNameLimit && name.size() > commandNameLimit &&
           equalsIgnoringCase(commandName, name, commandNameLimit);
}

bool snapshotProcesses(std::vector<ProcessEntry>& entries) {
    entries.clear();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        setLastWinError(winErrorFromErrno(errno));
        return false;
    }
    // The scope is read once for the whole snapshot.
    const std::string scope = currentProcessScope();
    while (const dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(item->d_name, &end, 10);
        // Skips entries that are not whole numbers, such as "self", and pid 0.
        if (end == item->d_name || *end != '\0' || pid == 0)
            continue;
        const std::string procDir = std::string("/proc/") + item->d_name;
        StatFields stat;
        // A process that ended between the listing and the read is left out.
        if (!readStat(procDir, stat) || ended(stat))
            continue;
        if (!scope.empty() && !inScope(procDir, scope))
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<std::uint32_t>(pid);
        entry.commandName = std::move(stat.commandName);
        entry.exeName = executableName(procDir);
        entries.push_back(std::move(entry));
    }
    ::closedir(proc);
    // Sorted by pid, since readdir gives no fixed order.
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return true;
}

bool processStartTime(std::uint32_t pid, std::uint64_t& start) {
    StatFields stat;
    // Pid 0 and an ended process give false, with no start time.
    if (pid == 0 || !readStat("/proc/" + std::to_string(pid), stat) || ended(stat))
        return false;
    start = stat.startTime;
    return true;
}

} // namespace platform
