/*
 * Checks how the console control handler treats each event: a close or a shutdown asks for the
 * end, then blocks the system's thread until the daemon reports its shutdown done or
 * shutdownWaitLimitMs passes; Ctrl-C and Ctrl-Break ask for the end and return at once; a log-off
 * is declined. Each test installs requestTermination through takeConsoleControls, plays events on
 * threads of their own with PlayedControl, and checks how many requests were made.
 */
#include "platform/win/ConsoleControls.h"
#include "platform/Signals.h"

#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts each call of requestTermination, so a test can check how many played events asked for the
// end.
std::atomic<int> requests{0};

// The framework's termination request, counted.
void requestTermination() {
    ++requests;
    Poco::Process::requestTermination(Poco::Process::id());
}

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The system's call of the handler on a thread of its own, as Windows makes it.
struct PlayedControl {
    // The thread starts in the constructor and writes result and stoppedOnReturn, so read them
    // only after joining it; serverStopped is read as the handler returns, which shows whether the
    // handler waited for the server's stop.
    explicit PlayedControl(DWORD event, const std::atomic<bool>& serverStopped)
        : thread([this, event, &serverStopped] {
              result = platform::handleConsoleControl(event);
              stoppedOnReturn = serverStopped.load();
          }) {}
    std::thread thread;
    BOOL result = FALSE;
    bool stoppedOnReturn = false;
};

} // namespace

TEST(ConsoleControls, ACloseOrAShutdownReturnsOnlyOnceTheServerIsStopped) {
    platform::takeConsoleControls(&requestTermination);
    std::atomic<bool> serverStopped{false};
    // The daemon: its wait, then the shutdown, whose server stop takes a while.
    std::thread daemon([&serverStopped] {
        // This returns once a played control has asked for the end; the 500 ms sleep keeps the
        // stop pending long enough that a handler returning early would still see serverStopped
        // false.
        platform::waitForTermination();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        serverStopped = true;
        platform::reportShutdownDone();
    });
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<PlayedControl>> controls;
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT})
        controls.push_back(std::make_unique<PlayedControl>(event, serverStopped));
    for (auto& control : controls) {
        control->thread.join();
        EXPECT_EQ(control->result, TRUE);
        EXPECT_TRUE(control->stoppedOnReturn) << "the handler returned before the server's stop";
    }
    // Both handlers wait on the same shutdown at once, so the whole run, about 500 ms, stays under
    // a single limit.
    EXPECT_LT(millisecondsSince(start), static_cast<long long>(platform::shutdownWaitLimitMs));
    daemon.join();
    EXPECT_EQ(requests.load(), 2);
}

TEST(ConsoleControls, ACloseWaitsForTheShutdownOnlyUpToItsLimit) {
    platform::takeConsoleControls(&requestTermination);
    const std::atomic<bool> serverStopped{false};
    const Clock::time_point start = Clock::now();
    // No daemon reports the shutdown done here, so the close returns only when the limit runs out;
    // 50 ms of slack below it, 5000 ms above.
    PlayedControl close(CTRL_CLOSE_EVENT, serverStopped);
    close.thread.join();
    EXPECT_EQ(close.result, TRUE);
    const long long waited = millisecondsSince(start);
    EXPECT_GE(waited, static_cast<long long>(platform::shutdownWaitLimitMs) - 50);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(requests.load(), 1);
}

TEST(ConsoleControls, CtrlCAndCtrlBreakRequestTheEndAndReturnAtOnce) {
    platform::takeConsoleControls(&requestTermination);
    const std::atomic<bool> serverStopped{false};
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        const Clock::time_point start = Clock::now();
        PlayedControl control(event, serverStopped);
        control.thread.join();
        EXPECT_EQ(control.result, TRUE) << event;
        EXPECT_LT(millisecondsSince(start),
                  static_cast<long long>(platform::shutdownWaitLimitMs) / 2)
            << event;
        // The request reaches the wait.
        platform::waitForTermination();
    }
    EXPECT_EQ(requests.load(), 2);
}

TEST(ConsoleControls, ALogOffIsLeftToTheOtherHandlers) {
    platform::takeConsoleControls(&requestTermination);
    EXPECT_EQ(platform::handleConsoleControl(CTRL_LOGOFF_EVENT), FALSE);
    EXPECT_EQ(requests.load(), 0);
}
