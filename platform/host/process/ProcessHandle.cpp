/*
 * Wraps Linux pidfds as process handles. openProcess opens the descriptor. waitForProcess polls
 * it, since a pidfd becomes readable once its process ends. processExitCode reads the status
 * through waitid without reaping, terminateProcess sends SIGKILL through the descriptor, and
 * closeHandle reaps an ended child before closing. Each failure stores the Windows code for errno
 * as the last error.
 */
#include "platform/process/ProcessHandle.h"

#include "platform/WinError.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

int descriptor(Handle handle) {
    return static_cast<int>(handle);
}

bool failWith(int err) {
    setLastWinError(winErrorFromErrno(err));
    return false;
}

} // namespace

Handle openProcess(std::uint32_t pid) {
    // pidfd_open is called through syscall with no flags; a pid that does not exist fails here
    // with the error stored.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) {
        failWith(errno);
        return invalidHandle;
    }
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<Handle>(fd);
}

bool waitForProcess(Handle process, int milliseconds) {
    // With no handle the full wait still passes before the answer "not ended", so callers' timed
    // loops keep their pace.
    if (process == invalidHandle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    struct pollfd item = {descriptor(process), POLLIN, 0};
    // The deadline is fixed once so a poll cut short by a signal waits only for the rest: 500 ms
    // interrupted after 200 polls again for about 300.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // A deadline already past becomes a zero timeout, a check that does not block.
        const int n = ::poll(&item, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n > 0)
            return true;
        // A timeout, or any poll error other than EINTR, counts as "not ended".
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool processExitCode(Handle process, std::uint32_t& exitCode) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so later calls and closeHandle still see it; a
    // process that is not this one's child gives ECHILD.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(descriptor(process)), &info,
                 WEXITED | WNOHANG | WNOWAIT) == 0) {
        // Under WNOHANG a child that has not ended leaves si_pid zero.
        if (info.si_pid == 0)
            exitCode = STILL_ACTIVE_CODE;
        else if (info.si_code == CLD_EXITED)
            exitCode = static_cast<std::uint32_t>(info.si_status);
        else
            exitCode = 128 + static_cast<std::uint32_t>(info.si_status);
        return true;
    }
    if (errno != ECHILD)
        return failWith(errno);
    // Not a child: only a running process has a known answer.
    if (!waitForProcess(process, 0)) {
        exitCode = STILL_ACTIVE_CODE;
        return true;
    }
    // A non-child that has ended has no readable exit code, so the call fails with ECHILD.
    return failWith(ECHILD);
}

// The requested exit code is ignored; the process always receives SIGKILL.
bool terminateProcess(Handle process, std::uint32_t /*exitCode*/) {
    if (::syscall(SYS_pidfd_send_signal, descriptor(process), SIGKILL, nullptr, 0) != 0)
        return failWith(errno);
    return true;
}

void closeHandle(Handle handle) {
    if (handle == invalidHandle)
        return;
    // Reaps the child if it has ended so it does not stay a zombie; for a running process or a
    // non-child this does nothing.
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(descriptor(handle)), &info,
             WEXITED | WNOHANG);
    ::close(descriptor(handle));
}

} // namespace platform
