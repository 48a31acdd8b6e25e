// Base of the program's worker threads: a POCO thread with a state word shared by the owner and
// the body, a start that may wait for the body, a stop request and a join with a time limit that
// logs where a slow thread stands. Every object is linked into one registry while it exists.
// An owner holds a subclass as ZonStartableThread<Subclass>, the only form that can be started.
#pragma once

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace zon {

class ZonThread : public Poco::Runnable {
public:
    // Values of the state word; each is one bit, so several are tested with one mask.
    enum ZonThreadState : std::int32_t {
        created = 0,
        startRequested = 1,
        running = 2,
        stopRequested = 4,
        finished = 8,
        joined = 16,
    };

    // With `waitForStart`, start waits until the body calls signalStarted.
    explicit ZonThread(bool waitForStart);
    // Stops and joins without limit, then unlinks the object. A started thread has been joined
    // by ZonStartableThread before any subclass part is destroyed.
    ~ZonThread() override;
    ZonThread(const ZonThread&) = delete;
    ZonThread& operator=(const ZonThread&) = delete;

    // Runs on the new thread: running, the body, finished.
    void run() override;

protected:
    // The body: loops while the state word holds `running` and returns soon after it changes.
    virtual void threadMain() = 0;

private:
    template <class Body> friend class ZonStartableThread;
    // Starts the thread; with waitForStart set waits for the body's signal, without limit when
    // `timeoutMs` is below 1, and answers false when the limit passed. Only the owner's
    // ZonStartableThread offers it, so no started thread outlives its subclass part.
    virtual bool start(int timeoutMs);

public:
    // The owner's operations (never called by the thread itself).
    // Asks a starting or running thread to stop; joins without limit when `joinAfterStop`.
    virtual void stop(bool joinAfterStop, bool verbose);
    // Joins without limit when `timeoutMs` is negative, else within `timeoutMs` ms; false when
    // the thread has not ended in time.
    virtual bool join(int timeoutMs, bool verbose);
    virtual bool stopAndJoin(int timeoutMs, bool verbose);

    // Either side: sets stopRequested whatever the state was.
    virtual void requestStop();
    virtual std::string name() const;
    // name() + ": ", or the empty text for a thread without a name.
    virtual std::string logPrefix() const;

    // The registered objects, newest first.
    static std::vector<const ZonThread*> registeredThreads();

protected:
    std::int32_t threadState() const { return threadState_.load(); }
    // The running thread's POCO id as decimal text, "-1" when it has no POCO thread object,
    // empty before the body first started.
    std::string threadIdText() const;
    // Names the thread for its log lines; set by the owner before start.
    void setThreadName(std::string name) { threadName_ = std::move(name); }
    // Wakes a start that waits for the body; at most one signal is kept pending.
    void signalStarted() { startEvent_.set(); }

private:
    void setThreadIdText(std::string text);
    std::string progressText() const;

    Poco::Thread pocoThread_;
    Poco::Event startEvent_{Poco::Event::EVENT_AUTORESET};
    bool waitForStart_;
    bool logJoinWait_ = true;
    mutable Poco::FastMutex threadIdMutex_;
    std::string threadIdText_;
    bool started_ = false;
    std::string threadName_;
    std::int32_t progressMajor_ = -1;
    std::int32_t progressMinor_ = 0;
    ZonThread* nextThread_ = nullptr;
    std::atomic<std::int32_t> threadState_{created};
};

// What an owner constructs for the thread subclass `Body`: the one form that offers start, and
// it stops and joins the thread before the subclass part is destroyed. The body thus never runs
// on, nor is dispatched through, a destroyed part; the subclass needs no destructor for it.
template <class Body> class ZonStartableThread final : public Body {
    static_assert(std::is_base_of<ZonThread, Body>::value, "a ZonThread subclass");

public:
    using Body::Body;
    ~ZonStartableThread() override { this->stop(true, false); }

    using ZonThread::start;
};

} // namespace zon
