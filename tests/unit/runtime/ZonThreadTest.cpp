/*
 * Tests ZonThread, the runtime's thread base. The state word moves through created,
 * startRequested, running, stopRequested, finished and joined. start, stop, requestStop and join
 * each have a timeout, and their log lines depend on name, verbosity and level. threadIdText gives
 * the thread id, and a registry lists the live objects. Worker lets each test supply the body,
 * hold the new thread at a gate, and poll the state. It is started only through
 * ZonStartableThread, which CapturedLogger, SystemThread and the compile-time checks support.
 */
#include "runtime/ZonThread.h"

#include "platform/Signals.h"
#include "runtime/Log.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/NullChannel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace zon;

namespace {

// A process logger at `level` whose lines reach only the capture.
class CapturedLogger {
public:
    // The logger is named "threads" and its channel is replaced by a NullChannel, so nothing
    // reaches the console. It is installed as the process logger until the destructor clears it
    // again.
    explicit CapturedLogger(const char* level) : logger_(&Poco::Logger::get("threads")) {
        logger_.pocoLogger().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
        logger_.setLevel(level);
        setProcessLogger(&logger_);
    }
    ~CapturedLogger() { setProcessLogger(nullptr); }

    // The captured lines, without the "Joining thread (" line that a join without limit adds
    // when a loaded machine lets the body take more than 20 ms to end.
    std::vector<std::string> lines() const {
        // Filtering by substring drops only the timing-dependent join line, so the other
        // expectations hold on any machine.
        std::vector<std::string> kept = capture_.lines();
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::string& line) {
                                      return line.find("Joining thread (") != std::string::npos;
                                  }),
                   kept.end());
        return kept;
    }
    std::vector<std::string> allLines() const { return capture_.lines(); }
    void clear() { capture_.clear(); }

private:
    ZonLogger logger_;
    testsupport::LogCapture capture_;
};

// A thread whose body is given by the test; by default it loops while it is running.
class Worker : public ZonThread {
public:
    // waitForStart goes to the base and makes start wait for signalStarted. An empty name gives no
    // log prefix, as StopLinesFollowNameAndVerbose checks.
    explicit Worker(std::function<void(Worker&)> body = {}, bool waitForStart = false,
                    std::string name = "")
        : ZonThread(waitForStart), body_(std::move(body)) {
        setThreadName(std::move(name));
    }

    using ZonThread::signalStarted;
    using ZonThread::threadIdText;
    using ZonThread::threadState;

    // While set, the new thread waits here before it enters the base's run.
    Poco::Event* gate = nullptr;
    std::atomic<bool> sawRunning{false};

    // The gate is waited on before the base's run. A test can thus hold the new thread while it is
    // still in startRequested.
    void run() override {
        if (gate != nullptr)
            gate->wait();
        ZonThread::run();
    }

    void loopWhileRunning() {
        // running is tested as a bit of the state word, so the loop ends as soon as any stop
        // clears it.
        while ((threadState() & running) != 0) {
            sawRunning = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Polls the state word until it equals `state`; false after two seconds.
    bool reaches(std::int32_t state) const {
        // 2000 polls of 1 ms each bound the wait at about two seconds. The check is for the exact
        // value, not a bit.
        for (int i = 0; i < 2000; ++i) {
            if (threadState() == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

protected:
    // With no body, the thread loops until it is stopped, which is what most tests start.
    void threadMain() override {
        if (body_)
            body_(*this);
        else
            loopWhileRunning();
    }

private:
    std::function<void(Worker&)> body_;
};

// The form in which an owner holds a worker it starts.
using Started = ZonStartableThread<Worker>;

// A body that returns at once, so the state reaches finished without any stop.
void returnAtOnce(Worker&) {}

// The system's thread that ran a body, watched from outside until it has ended.
class SystemThread {
public:
    // Called by the body.
    void markCurrent() {
#if defined(_WIN32)
        thread_ = Poco::Thread::current();
#else
        // The kernel id of the thread that ran the body, used below to watch for its end without
        // joining it.
        id_ = ::gettid();
#endif
    }
    bool ended() const {
#if defined(_WIN32)
        // The exit code of the thread's handle, which the join has not closed yet.
        return thread_.load() != nullptr && !thread_.load()->isRunning();
#else
        // A thread that has ended leaves the process's task list, joined or not.
        return id_ != 0 && !Poco::File("/proc/self/task/" + std::to_string(id_.load())).exists();
#endif
    }

private:
#if defined(_WIN32)
    std::atomic<Poco::Thread*> thread_{nullptr};
#else
    std::atomic<pid_t> id_{0};
#endif
};

// Replaces only the first '#' with the id. Each expected line holds at most one.
std::string withId(std::string line, const std::string& id) {
    const auto mark = line.find('#');
    if (mark != std::string::npos)
        line.replace(mark, 1, id);
    return line;
}

} // namespace

TEST(ZonThread, JoinOfNeverStartedThreadAnswersAtOnce) {
    CapturedLogger log("trace");
    Worker worker;
    // A never-started thread joins at once, even with no limit, and moves to joined. Later joins
    // and stops leave it there.
    EXPECT_EQ(worker.threadState(), ZonThread::created);
    EXPECT_TRUE(worker.join(-1, true));
    EXPECT_EQ(worker.threadState(), ZonThread::joined);
    EXPECT_TRUE(worker.join(0, true));
    worker.stop(true, true);
    EXPECT_EQ(worker.threadState(), ZonThread::joined);
    // The log is at trace level, yet none of these calls writes a line.
    EXPECT_TRUE(log.allLines().empty());
}

TEST(ZonThread, TimedJoinOfRunningThreadReportsWhereItStandsAndFails) {
    CapturedLogger log("debug");
    Started worker;
    ASSERT_TRUE(worker.start(-1));
    ASSERT_TRUE(worker.reaches(ZonThread::running));
    const std::string id = worker.threadIdText();
    // Limits of 0 and 30 ms both fail against a thread that loops until stopped. Each attempt
    // writes a waiting line and a not-joined line, and the state stays running.
    for (int timeoutMs : {0, 30}) {
        log.clear();
        EXPECT_FALSE(worker.join(timeoutMs, false));
        EXPECT_EQ(log.allLines(), (std::vector<std::string>{
                                      "DD: Waiting to join thread (" + id + ") currently at -1/0",
                                      "DD: Thread (" + id + ") not joined, currently at -1/0"}))
            << "limit " << timeoutMs;
        EXPECT_EQ(worker.threadState(), ZonThread::running);
    }
    // The stop only asks and does not join, so the next join has something to wait for.
    worker.stop(false, false);
    EXPECT_TRUE(worker.join(2000, false)) << "a failed join may be repeated";
    EXPECT_EQ(worker.threadState(), ZonThread::joined);
}

TEST(ZonThread, JoinWithoutLimitLogsOnlyForASlowThread) {
    CapturedLogger log("debug");
    SystemThread fastThread;
    Started fast([&](Worker&) { fastThread.markCurrent(); });
    fast.start(-1);
    // Reaching finished is not enough: the system thread ends a little later, so the test waits
    // for that too.
    ASSERT_TRUE(fast.reaches(ZonThread::finished));
    // The thread ends a moment after the state word says finished: once it has, the join's 20 ms
    // try sees it ended also on a loaded machine.
    ASSERT_TRUE(testsupport::waitFor([&] { return fastThread.ended(); }));
    // A join without a limit that succeeds within its first short try writes no line.
    EXPECT_TRUE(fast.join(-1, false));
    EXPECT_TRUE(log.allLines().empty());

    Started slow([](Worker& self) {
        self.loopWhileRunning();
        // The body goes on for 150 ms after the stop, longer than the join's first try. That join
        // logs "Joining thread" once.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    slow.start(-1);
    ASSERT_TRUE(slow.reaches(ZonThread::running));
    slow.stop(false, false);
    EXPECT_TRUE(slow.join(-1, false));
    EXPECT_EQ(log.allLines(),
              std::vector<std::string>{"DD: Joining thread (" + slow.threadIdText() + ")"});
}

TEST(ZonThread, StopLinesFollowNameAndVerbose) {
    struct Case {
        std::string name;
        bool verbose;
        std::vector<std::string> expected; // "#" stands for the thread id
    };
    // Without a name and without verbose, stop is silent. Verbose adds the stopping and joined
    // lines. A name logs those lines with its prefix even when not verbose, plus the trace line
    // from the ending thread.
    const Case cases[] = {
        {"", false, {}},
        {"", true, {"DD: Stopping and joining thread (#)", "DD: Thread (#) joined"}},
        {"usb",
         false,
         {"DD: usb: Stopping and joining thread (#)", "TT: usb: Thread terminated",
          "DD: usb: Thread (#) joined"}},
    };
    for (const Case& c : cases) {
        // A fresh logger and capture for each case, so lines from one case do not reach the next.
        CapturedLogger log("trace");
        Started worker({}, false, c.name);
        EXPECT_EQ(worker.name(), c.name);
        EXPECT_EQ(worker.logPrefix(), c.name.empty() ? "" : c.name + ": ");
        worker.start(-1);
        ASSERT_TRUE(worker.reaches(ZonThread::running));
        // stop(true, ...) both stops and joins, which is why the state is joined afterwards.
        worker.stop(true, c.verbose);
        EXPECT_EQ(worker.threadState(), ZonThread::joined);
        std::vector<std::string> expected;
        for (const std::string& line : c.expected)
            expected.push_back(withId(line, worker.threadIdText()));
        EXPECT_EQ(log.lines(), expected) << "name '" << c.name << "' verbose " << c.verbose;
    }
}

TEST(ZonThread, StopAfterTheBodyEndedKeepsFinishedAndRequestStopOverwritesIt) {
    Started worker(returnAtOnce);
    worker.start(-1);
    ASSERT_TRUE(worker.reaches(ZonThread::finished));
    // A stop without join on a thread whose body has already ended keeps finished. A finished
    // thread is not stopRequested.
    worker.stop(false, false);
    EXPECT_EQ(worker.threadState(), ZonThread::finished);
    // requestStop sets the state even on a finished thread, and a later join still ends in joined.
    worker.requestStop();
    EXPECT_EQ(worker.threadState(), ZonThread::stopRequested);
    worker.stop(true, false);
    EXPECT_EQ(worker.threadState(), ZonThread::joined);
}

TEST(ZonThread, StopRequestedBeforeTheBodyStartsIsKept) {
    CapturedLogger log("debug");
    Poco::Event gate;
    Started worker;
    worker.gate = &gate;
    // The gate holds the new thread before run, so the state stays startRequested.
    worker.start(-1);
    EXPECT_EQ(worker.threadState(), ZonThread::startRequested);
    worker.stop(false, true);
    // The id is set only once the new thread reaches run, so this line shows an empty id.
    EXPECT_EQ(log.allLines(), std::vector<std::string>{"DD: Stopping and joining thread ()"})
        << "no id before the new thread reached run";
    gate.set();
    EXPECT_TRUE(worker.join(5000, false));
    // The stop made before run is kept, and the body's loop never sees the running bit.
    EXPECT_FALSE(worker.sawRunning) << "the body starts already stopping";
}

TEST(ZonThread, StopAtOnceAfterStartEndsTheThread) {
    // Stopping right after start races with the new thread's entry to run. 200 rounds give that
    // race many chances, and each must still join within 5 s.
    for (int round = 0; round < 200; ++round) {
        Started worker;
        worker.start(-1);
        worker.stop(false, false);
        ASSERT_TRUE(worker.join(5000, false)) << "round " << round;
    }
}

TEST(ZonThread, IdTextIsThePocoIdOrMinusOneWithoutPocoThread) {
    std::string seen;
    int pocoId = -2;
    Started pooled([&](Worker& self) {
        seen = self.threadIdText();
        pocoId = Poco::Thread::current()->id();
    });
    // Before start there is no id, so the text is empty.
    EXPECT_EQ(pooled.threadIdText(), "");
    pooled.start(-1);
    pooled.join(-1, false);
    EXPECT_EQ(seen, std::to_string(pocoId));

    Worker plain([&](Worker& self) { seen = self.threadIdText(); });
    // run is called on a plain std::thread, which has no POCO thread object. The id text becomes
    // "-1" and run still ends in finished.
    std::thread host([&] { plain.run(); });
    host.join();
    EXPECT_EQ(seen, "-1");
    EXPECT_EQ(plain.threadState(), ZonThread::finished);
}

// The base blocks termination signals before the body runs, so they are handled elsewhere than in
// worker threads.
TEST(ZonThread, BodyRunsWithTerminationSignalsBlocked) {
    bool blocked = false;
    Started worker([&](Worker&) { blocked = platform::terminationSignalsBlocked(); });
    worker.start(-1);
    worker.join(-1, false);
    EXPECT_TRUE(blocked);
}

TEST(ZonThread, StartWaitsForTheBodysSignal) {
    struct Case {
        bool signals;
        int timeoutMs;
        bool expected;
    };
    // With a signal, start returns true, even with a limit of 0. Without one, a 30 ms limit makes
    // start return false, but the thread keeps running and must still be stopped and joined.
    for (const Case& c : {Case{true, 0, true}, Case{true, 2000, true}, Case{false, 30, false}}) {
        Started worker(
            [&](Worker& self) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (c.signals)
                    self.signalStarted();
                self.loopWhileRunning();
            },
            true);
        EXPECT_EQ(worker.start(c.timeoutMs), c.expected) << "limit " << c.timeoutMs;
        EXPECT_NE(worker.threadState(), ZonThread::joined) << "the thread runs all the same";
        EXPECT_TRUE(worker.stopAndJoin(2000, false));
    }
}

TEST(ZonThread, RegistryHoldsExactlyTheLiveObjectsNewestFirst) {
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    // Each order destroys the four workers differently, with two of them started and two not.
    for (const auto& order : orders) {
        std::vector<std::unique_ptr<Started>> workers;
        for (int i = 0; i < 4; ++i)
            workers.push_back(std::make_unique<Started>());
        workers[1]->start(-1);
        workers[3]->start(-1);
        for (int index : order) {
            workers[index].reset();
            std::vector<const ZonThread*> expected;
            // The expected registry is the objects still alive, walked from last to first, since
            // the newest is listed first.
            for (auto it = workers.rbegin(); it != workers.rend(); ++it)
                if (*it)
                    expected.push_back(it->get());
            // Started or not, each object is listed while it exists and dropped when it is
            // destroyed.
            EXPECT_EQ(ZonThread::registeredThreads(), expected);
        }
    }
}

namespace {

// A subclass with a part of its own that the body uses, and no destructor of its own.
class Counter : public ZonThread {
public:
    Counter() : ZonThread(false) {}

protected:
    // The body works on a member of the subclass until it is stopped. Counter has no destructor of
    // its own to stop it first.
    void threadMain() override {
        while ((threadState() & running) != 0)
            ++count_;
    }

private:
    std::atomic<long> count_{0};
};

// Detects whether start(0) can be called on a T. The default false is replaced by the
// specialisation only when that call compiles.
template <class T, class = void> struct CanStart : std::false_type {};
template <class T>
struct CanStart<T, std::void_t<decltype(std::declval<T&>().start(0))>> : std::true_type {};

} // namespace

// Only the owner's form can be started, and it joins before the subclass part is destroyed: a
// body that has not yet begun is neither dispatched through a destroyed part nor run on one.
TEST(ZonThread, ConcurrentDestroyRightAfterStart) {
    // Neither the subclass nor the base exposes a callable start.
    static_assert(!CanStart<Counter>::value && !CanStart<ZonThread>::value,
                  "a subclass cannot be started outside ZonStartableThread");
    static_assert(CanStart<ZonStartableThread<Counter>>::value, "the owner's form starts");
    // Each round destroys the thread object right after start. The wrapper must stop and join
    // before Counter's count_ is destroyed, or the body would use a destroyed member. 500 rounds
    // hit different points of the start.
    for (int round = 0; round < 500; ++round) {
        auto thread = std::make_unique<ZonStartableThread<Counter>>();
        ASSERT_TRUE(thread->start(-1));
    }
}
