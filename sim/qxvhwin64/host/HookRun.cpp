// The Linux host has no command interpreter of Windows: the hook line is read as it would run
// there (HookLine.h) and its program is run directly, without any shell.
#include "../HookRun.h"

#include "../HookLine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that the hook program inherits the server's whole environment.
extern char** environ;

namespace qxvh {

namespace {

// The spawn's attributes and file actions, released with it.
class SpawnSetup {
public:
    // The file actions run in the child in the order added. Standard input reads /dev/null,
    // standard output appends to the output file or /dev/null, and standard error then becomes a
    // copy of standard output.
    explicit SpawnSetup(const std::string& outputPath) {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        // The server blocks its end signals; the program starts with none blocked or taken.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // SIGPIPE and SIGCHLD are reset as well, since an ignored disposition would otherwise
        // survive exec into the program.
        for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        // The open below has no O_CREAT, so the output file must already exist. A missing or
        // unwritable path sends the output to /dev/null instead of making the spawn fail.
        const bool toOutput = !outputPath.empty() && ::access(outputPath.c_str(), W_OK) == 0;
        posix_spawn_file_actions_addopen(&actions_, 1, toOutput ? outputPath.c_str() : "/dev/null",
                                         O_WRONLY | O_APPEND, 0);
        // This must follow the open of descriptor 1, so that standard error shares standard
        // output's file and append offset.
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// Starts `program` (a path, taken as it is) with `arguments` after the program itself and waits
// for it as runHookLine says.
HookOutcome runHookProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputPath, int limitSeconds) {
    HookOutcome outcome;
    // argv points into the buffers of these strings, so `words` must outlive the spawn; argv[0] is
    // the program itself.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const SpawnSetup setup(outputPath);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so `program` must be a path. It returns an error number
    // instead of setting errno, hence strerror(failure).
    const int failure = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                    argv.data(), environ);
    if (failure != 0) {
        outcome.reason = "can't run " + program + ": " + std::strerror(failure);
        return outcome;
    }

    // With limitSeconds 10, the child gets 10 s from its start, checked about every 2 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, so the loop can test the deadline between
        // sleeps.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        // An interrupted wait is simply tried again on the next round.
        if (ended < 0 && errno != EINTR) {
            outcome.reason = "can't wait for " + program + ": " + std::strerror(errno);
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.reason =
                program + " still ran after " + std::to_string(limitSeconds) + " s and was killed";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // ran is true only on a normal exit. An end by signal leaves ran false and exitCode untouched,
    // with the signal number in reason.
    if (WIFEXITED(status)) {
        outcome.ran = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.reason = program + " ended by signal " + std::to_string(WTERMSIG(status));
    }
    return outcome;
}

} // namespace

// A line that fails to parse starts nothing and reports its key with the parser's reason.
// Otherwise only the arguments get their placeholders filled; the program path is used as parsed.
HookOutcome runHookLine(const std::string& key, const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        const std::string& outputPath, int limitSeconds) {
    HookCommand command;
    std::string reason;
    if (!parseHookLine(text, command, reason)) {
        HookOutcome refused;
        refused.reason = "hook line " + key + " " + reason;
        return refused;
    }
    return runHookProgram(command.program, fillPlaceholders(command.arguments, values), outputPath,
                          limitSeconds);
}

} // namespace qxvh
