/*
 * Tracks service processes by their pid together with their start time from /proc, and starts a
 * service's command line as a detached process. A pid can be reused once a process ends, so
 * serviceProcessRuns and requestServiceProcessEnd compare the recorded start with processStartTime
 * before acting. launchServiceProcess splits the command line and checks that the program exists
 * and may be run. It then forks twice: the middle child opens a new session, starts the program,
 * passes the program's pid back through a pipe and exits. The caller therefore reaps only the
 * middle child. Failures are set as Windows error codes.
 */
#include "platform/service/ServiceProcess.h"

#include "platform/WinError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace platform {

bool processStartTime(std::uint32_t pid, std::uint64_t& start) {
    if (pid == 0)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // "pid (command) state ppid ...": the command may hold blanks and parentheses, so the fields
    // are counted from the last ')'. The state is field 3, the start time field 22.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // The first field after ')' is the state; a zombie (Z) or dead (X) process counts as not
    // running.
    if (!(fields >> field) || field == "Z" || field == "X")
        return false;
    // Nineteen more reads, so the last one is field 22, the start time.
    for (int index = 4; index <= 22; ++index)
        if (!(fields >> field))
            return false;
    char* end = nullptr;
    start = std::strtoull(field.c_str(), &end, 10);
    // The whole field must be digits.
    return end != nullptr && *end == '\0';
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
    // SIGTERM only asks the process to end; nothing waits. ESRCH means it ended between the check
    // and the signal.
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        setLastWinError(errno == ESRCH ? ERROR_SERVICE_NOT_ACTIVE_CODE : winErrorFromErrno(errno));
        return false;
    }
    return true;
}

} // namespace platform

// Provisional launch (to be replaced by the process layer's detached launch).
#include "platform/ServiceMarker.h"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern char** environ;
namespace platform {
bool launchServiceProcess(const std::string& commandLine, std::uint32_t& pid) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    // Quotes toggle and are dropped, and there are no backslash escapes; `any` keeps "" as an
    // empty word.
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !word.empty())
                words.push_back(word);
            word.clear();
            any = false;
            continue;
        }
        word += c;
    }
    if (any || !word.empty())
        words.push_back(word);
    if (words.empty()) {
        setLastWinError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    // Checking existence before execute permission tells "not found" apart from "access denied".
    if (::access(words[0].c_str(), F_OK) != 0) {
        setLastWinError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    if (::access(words[0].c_str(), X_OK) != 0) {
        setLastWinError(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    // The marker is added to a copy of the caller's environment.
    env.push_back(std::string(serviceMarkerVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps the pipe out of the executed program.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        setLastWinError(winErrorFromErrno(errno));
        return false;
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // The program becomes the child of the middle process, not of the caller.
        pid_t grand = ::fork();
        if (grand == 0) {
            // The signal mask survives fork and execve, so it is cleared here.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir("/") != 0)
                ::_exit(127);
            int dn = ::open("/dev/null", O_RDWR);
            ::dup2(dn, 0);
            ::dup2(dn, 1);
            ::dup2(dn, 2);
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        std::uint32_t g = static_cast<std::uint32_t>(grand);
        ssize_t ignored = ::write(fds[1], &g, sizeof g);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::uint32_t g = 0;
    ssize_t n = ::read(fds[0], &g, sizeof g);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    // A short read, for example when the middle child exits without writing, or a zero pid counts
    // as a failed start.
    if (n != sizeof g || g == 0) {
        setLastWinError(ERROR_INVALID_FUNCTION_CODE);
        return false;
    }
    pid = g;
    return true;
}
} // namespace platform
