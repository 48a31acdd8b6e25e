#include "../SimProcesses.h"

#include "platform/FileSystem.h"
#include "platform/process/HiddenLaunch.h"
#include "platform/process/ProcessTable.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vhsim {

const char* const pathSeparators = "/";

bool readEnvironment(const char* name, std::string& value) {
    const char* set = std::getenv(name);
    if (set == nullptr)
        return false;
    value = set;
    return true;
}

void appendText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& folder, std::uint32_t& pid) {
    return platform::launchDetached(executable, arguments, folder, &pid);
}

std::vector<std::uint32_t> processesNamed(const std::string& name) {
    std::vector<platform::ProcessEntry> processes;
    std::vector<std::uint32_t> found;
    if (!platform::snapshotProcesses(processes))
        return found;
    const std::uint32_t self = platform::currentProcessId();
    for (const auto& process : processes)
        if (process.pid != self && process.hasName(name))
            found.push_back(process.pid);
    return found;
}

// From its start: until the server takes SIGTERM for its own wait, the signal's default action
// ends it, and one that comes while it takes it stays pending for that wait.
bool takesEndRequests(std::uint32_t) {
    return true;
}

void askToEnd(std::uint32_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGTERM);
}

} // namespace vhsim
