/*
 * Starts a service's program as a detached process, then checks or ends that process by its id and
 * start time. The command line is split, its first word is taken as the program, and the other
 * words are passed on with the caller's environment plus the service marker. The checks compare
 * the recorded start time with the process table's, so a later process that reuses the id is not
 * taken for the service. Failures set a Windows error code.
 */
#include "platform/host/service/ServiceProcess.h"

#include "platform/ServiceMarker.h"
#include "platform/WinError.h"
#include "platform/process/CommandLine.h"
#include "platform/process/HiddenLaunch.h"
#include "platform/process/ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

constexpr const char* serviceFolder = "/";

// The caller's environment with the service marker set.
std::vector<std::string> serviceEnvironment() {
    // The same "NAME=" prefix both drops any inherited marker and builds the new one, so the child
    // sees the marker once.
    const std::string marker = std::string(serviceMarkerVariable) + "=";
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).compare(0, marker.size(), marker) != 0)
            variables.emplace_back(*variable);
    variables.push_back(marker + "1");
    return variables;
}

} // namespace

bool launchServiceProcess(const std::string& commandLine, std::uint32_t& pid) {
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty()) {
        setLastWinError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    const std::string program = words.front();
    words.erase(words.begin());
    const std::vector<std::string> environment = serviceEnvironment();
    return launchDetached(program, words, serviceFolder, &pid, &environment);
}

bool serviceProcessRuns(std::uint32_t pid, std::uint64_t start) {
    std::uint64_t actual = 0;
    return processStartTime(pid, actual) && actual == start;
}

bool requestServiceProcessEnd(std::uint32_t pid, std::uint64_t start) {
    if (!serviceProcessRuns(pid, start)) {
        setLastWinError(ERROR_SERVICE_NOT_ACTIVE_CODE);
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        // ESRCH means the process ended between the check and the signal, so it is reported like a
        // process that is already gone.
        setLastWinError(errno == ESRCH ? ERROR_SERVICE_NOT_ACTIVE_CODE : winErrorFromErrno(errno));
        return false;
    }
    return true;
}

} // namespace platform
