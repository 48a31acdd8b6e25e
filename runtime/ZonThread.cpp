/*
 * Drives each thread through one atomic state word: start sets startRequested and launches the
 * POCO thread, run moves to running unless a stop came first, runs the body and sets finished,
 * stop swaps a starting or running state for stopRequested, and join waits for the POCO thread and
 * sets joined. Every object links itself into a global registry under a mutex when constructed and
 * unlinks itself when destroyed. The auto-reset start event lets start wait for the body's signal.
 */
#include "runtime/ZonThread.h"

#include "platform/Signals.h"
#include "runtime/Log.h"

namespace zon {

namespace {

// Every existing ZonThread, newest first, linked through nextThread_.
Poco::Mutex threadRegistryMutex;
ZonThread* threadRegistry = nullptr;

// The states from which stop moves a thread to stopRequested.
constexpr std::int32_t startingOrRunning = ZonThread::startRequested | ZonThread::running;

void debugLine(const std::string& text) {
    if (isDebugEnabled(getLogger()))
        logDebug(text);
}

void traceLine(const std::string& text) {
    if (isTraceEnabled(getLogger()))
        logTrace(text);
}

} // namespace

ZonThread::ZonThread(bool waitForStart) : waitForStart_(waitForStart) {
    Poco::Mutex::ScopedLock lock(threadRegistryMutex);
    nextThread_ = threadRegistry;
    threadRegistry = this;
}

ZonThread::~ZonThread() {
    // An object already joined returns at once here, and one never started is only marked joined.
    stop(true, false);
    Poco::Mutex::ScopedLock lock(threadRegistryMutex);
    // Walks the links by their address, so the head and an inner node are unlinked the same way.
    for (ZonThread** link = &threadRegistry; *link != nullptr; link = &(*link)->nextThread_) {
        if (*link == this) {
            *link = nextThread_;
            nextThread_ = nullptr;
            break;
        }
    }
}

std::vector<const ZonThread*> ZonThread::registeredThreads() {
    Poco::Mutex::ScopedLock lock(threadRegistryMutex);
    std::vector<const ZonThread*> threads;
    for (const ZonThread* thread = threadRegistry; thread != nullptr; thread = thread->nextThread_)
        threads.push_back(thread);
    return threads;
}

void ZonThread::run() {
    platform::blockTerminationSignals();
    // A stop requested before the body started is kept: the body then starts already stopping.
    std::int32_t state = threadState_.load();
    // Retries after a spurious failure or a concurrent change, with the reloaded value, and gives
    // up once it reads stopRequested.
    while (state != stopRequested && !threadState_.compare_exchange_weak(state, running)) {
    }
    const Poco::Thread* current = Poco::Thread::current();
    setThreadIdText(current != nullptr ? std::to_string(current->id()) : "-1");

    threadMain();

    // Overwrites whatever the body left, stopRequested included, so a later stop finds nothing to
    // move.
    threadState_.store(finished);
    if (!name().empty())
        traceLine(logPrefix() + "Thread terminated");
}

bool ZonThread::start(int timeoutMs) {
    // Set before the POCO thread starts, so run always finds at least startRequested; started_
    // tells join there is a POCO thread to wait for.
    threadState_.store(startRequested);
    started_ = true;
    pocoThread_.start(*this);
    if (!waitForStart_)
        return true;
    // start(0) waits without limit; start(500) answers false when no signal came within 500 ms,
    // and the thread goes on running.
    if (timeoutMs < 1) {
        startEvent_.wait();
        return true;
    }
    return startEvent_.tryWait(timeoutMs);
}

void ZonThread::stop(bool joinAfterStop, bool verbose) {
    std::int32_t state = threadState_.load();
    if ((state & startingOrRunning) != 0) {
        if (verbose || !name().empty())
            debugLine(logPrefix() + "Stopping and joining thread (" + threadIdText() + ")");
        // Only a starting or running thread is moved: one that finished meanwhile stays so.
        while ((state & startingOrRunning) != 0 &&
               !threadState_.compare_exchange_weak(state, stopRequested)) {
        }
    }
    if (joinAfterStop)
        join(-1, verbose);
}

bool ZonThread::join(int timeoutMs, bool verbose) {
    // A second join, or the destructor's join after ZonStartableThread's, returns here.
    if ((threadState_.load() & joined) != 0)
        return true;
    if (!started_) {
        threadState_.store(joined);
        return true;
    }
    if (timeoutMs < 0) {
        // Waits 20 ms quietly first, so only a thread that is slow to end gets the line before the
        // join without limit.
        if (!pocoThread_.tryJoin(20)) {
            std::string line = logPrefix() + "Joining thread (" + threadIdText() + ")";
            // progressMajor_ starts at -1, so the position is added only while it is above 0.
            if (progressMajor_ > 0)
                line += " currently at " + progressText();
            debugLine(line);
            pocoThread_.join();
        }
    } else {
        if (logJoinWait_)
            debugLine(logPrefix() + "Waiting to join thread (" + threadIdText() +
                      ") currently at " + progressText());
        if (!pocoThread_.tryJoin(timeoutMs)) {
            debugLine(logPrefix() + "Thread (" + threadIdText() + ") not joined, currently at " +
                      progressText());
            // A join that timed out leaves started_ and the state word unchanged, so a later join
            // waits again.
            return false;
        }
    }
    if (verbose || !name().empty())
        debugLine(logPrefix() + "Thread (" + threadIdText() + ") joined");
    started_ = false;
    threadState_.store(joined);
    return true;
}

bool ZonThread::stopAndJoin(int timeoutMs, bool verbose) {
    stop(false, verbose);
    return join(timeoutMs, verbose);
}

void ZonThread::requestStop() {
    threadState_.store(stopRequested);
}

std::string ZonThread::name() const {
    return threadName_;
}

std::string ZonThread::logPrefix() const {
    return threadName_.empty() ? std::string() : threadName_ + ": ";
}

std::string ZonThread::threadIdText() const {
    Poco::FastMutex::ScopedLock lock(threadIdMutex_);
    return threadIdText_;
}

void ZonThread::setThreadIdText(std::string text) {
    Poco::FastMutex::ScopedLock lock(threadIdMutex_);
    threadIdText_ = std::move(text);
}

std::string ZonThread::progressText() const {
    return std::to_string(progressMajor_) + "/" + std::to_string(progressMinor_);
}

} // namespace zon
