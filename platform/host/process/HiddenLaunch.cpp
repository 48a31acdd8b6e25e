#include "platform/process/HiddenLaunch.h"

#include "platform/WinError.h"
#include "platform/process/CommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// What the launched side reports through the pipe: the program's id, or why it did not start.
struct LaunchReport {
    int kind; // reportPid or reportError
    int value;
};
constexpr int reportPid = 1;
constexpr int reportError = 2;

enum class Probe { Missing, NotExecutable, Found };

Probe probe(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Probe::Missing;
    return ::access(path.c_str(), X_OK) == 0 ? Probe::Found : Probe::NotExecutable;
}

// Tries the name and, where its file name has no extension, the name followed by ".exe".
Probe probeWithExtension(const std::string& path, std::string& found) {
    const auto slash = path.rfind('/');
    const bool hasExtension =
        path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    Probe result = probe(path);
    if (result == Probe::Found) {
        found = path;
        return result;
    }
    if (!hasExtension) {
        const Probe withExe = probe(path + ".exe");
        if (withExe == Probe::Found)
            found = path + ".exe";
        if (withExe != Probe::Missing)
            result = withExe;
    }
    return result;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The program's path, or empty with the last error set.
std::string resolveProgram(const std::string& file, const std::string& directory) {
    std::vector<std::string> candidates;
    if (file.find('/') != std::string::npos) {
        candidates.push_back(file[0] == '/' ? file : joinPath(directory, file));
    } else {
        candidates.push_back(joinPath(directory, file));
        const char* path = std::getenv("PATH");
        std::string folders = path != nullptr ? path : "";
        std::size_t at = 0;
        while (at <= folders.size()) {
            auto end = folders.find(':', at);
            if (end == std::string::npos)
                end = folders.size();
            if (end > at)
                candidates.push_back(joinPath(folders.substr(at, end - at), file));
            at = end + 1;
        }
    }
    bool denied = false;
    for (const auto& candidate : candidates) {
        std::string found;
        const Probe result = probeWithExtension(candidate, found);
        if (result == Probe::Found)
            return found;
        denied = denied || result == Probe::NotExecutable;
    }
    setLastWinError(denied ? ERROR_ACCESS_DENIED_CODE : ERROR_FILE_NOT_FOUND_CODE);
    return "";
}

void sendReport(int fd, int kind, int value) {
    const LaunchReport report{kind, value};
    ssize_t ignored = ::write(fd, &report, sizeof report);
    (void)ignored;
}

// Runs in the launched child, after the fork: only calls that are safe there.
[[noreturn]] void runProgram(int reportFd, const char* program, char* const* argv,
                             char* const* envp, const char* directory) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &standard, nullptr);
    if (directory[0] != '\0' && ::chdir(directory) != 0) {
        sendReport(reportFd, reportError, errno);
        ::_exit(127);
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) {
        sendReport(reportFd, reportError, errno);
        ::_exit(127);
    }
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    // Every other descriptor, the report pipe included, closes when the program starts.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    sendReport(reportFd, reportError, errno);
    ::_exit(127);
}

// A list of texts as the null-ended pointer array that exec takes; the texts stay owned by the
// list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts `file` with `arguments` in `directory` with the environment `environment` (the caller's
// when null). Detached, a middle process forks the program and ends at once, so the program is
// handed to the system's reaper; else the program is the caller's child, to be collected by it.
// Answers the program's id, or 0 with the last error set.
pid_t startProgram(const std::string& file, const std::vector<std::string>& arguments,
                   const std::string& directory, const std::vector<std::string>* environment,
                   bool detached) {
    const std::string program = resolveProgram(file, directory);
    if (program.empty())
        return 0;
    // Everything the child needs is made before the fork.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables;
    if (environment != nullptr)
        variables = *environment;
    std::vector<char*> envp = pointers(variables);
    char* const* programEnvironment = environment != nullptr ? envp.data() : environ;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        setLastWinError(winErrorFromErrno(errno));
        return 0;
    }
    const pid_t forked = ::fork();
    if (forked < 0) {
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        setLastWinError(winErrorFromErrno(err));
        return 0;
    }
    if (forked == 0) {
        if (!detached)
            runProgram(pipeFds[1], program.c_str(), argv.data(), programEnvironment,
                       directory.c_str());
        // The middle process only forks the program and ends, so the program has no parent
        // that could leave it a zombie.
        const pid_t child = ::fork();
        if (child == 0)
            runProgram(pipeFds[1], program.c_str(), argv.data(), programEnvironment,
                       directory.c_str());
        if (child < 0)
            sendReport(pipeFds[1], reportError, errno);
        else
            sendReport(pipeFds[1], reportPid, static_cast<int>(child));
        ::_exit(0);
    }
    ::close(pipeFds[1]);

    int launched = detached ? 0 : static_cast<int>(forked);
    int failure = 0;
    LaunchReport report{};
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], &report, sizeof report);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof report))
            break;
        if (report.kind == reportPid)
            launched = report.value;
        else
            failure = report.value;
    }
    ::close(pipeFds[0]);
    // The middle process has ended; a child that did not start has too.
    if (detached || failure != 0)
        while (::waitpid(forked, nullptr, 0) < 0 && errno == EINTR) {
        }
    if (failure != 0 || launched <= 0) {
        setLastWinError(winErrorFromErrno(failure != 0 ? failure : ECHILD));
        return 0;
    }
    return static_cast<pid_t>(launched);
}

} // namespace

bool launchDetached(const std::string& file, const std::vector<std::string>& arguments,
                    const std::string& directory, std::uint32_t* pid,
                    const std::vector<std::string>* environment) {
    const pid_t launched = startProgram(file, arguments, directory, environment, true);
    if (launched == 0)
        return false;
    if (pid != nullptr)
        *pid = static_cast<std::uint32_t>(launched);
    return true;
}

bool launchHidden(const std::string& file, const std::vector<std::string>& arguments,
                  const std::string& directory, Handle& process) {
    const pid_t launched = startProgram(file, arguments, directory, nullptr, false);
    if (launched == 0)
        return false;
    process = openProcess(static_cast<std::uint32_t>(launched));
    if (process != invalidHandle)
        return true;
    // Without a handle nobody would collect it: it runs on, and is collected here.
    const std::uint32_t code = lastWinError();
    while (::waitpid(launched, nullptr, 0) < 0 && errno == EINTR) {
    }
    setLastWinError(code);
    return false;
}

bool shellExecuteHidden(const std::string& file, const std::string& parameters,
                        const std::string& directory) {
    return launchDetached(file, splitCommandLine(parameters), directory);
}

bool shellExecuteHiddenProcess(const std::string& file, const std::string& parameters,
                               const std::string& directory, Handle& process) {
    return launchHidden(file, splitCommandLine(parameters), directory, process);
}

} // namespace platform
