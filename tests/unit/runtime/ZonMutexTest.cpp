/*
 * Tests ZonMutex and ZonScopedLock. The checks cover four things: the owner id before any lock,
 * re-entry by the thread that holds the mutex, another thread waiting until the outermost scope is
 * left, and mutual exclusion under nested locks from several threads. Threads are POCO threads
 * that run a Task, so Poco::Thread::current() gives a real id inside each body.
 */
#include "runtime/ZonMutex.h"

#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace zon;

namespace {

// Runs a function on a POCO thread.
class Task : public Poco::Runnable {
public:
    // Takes the function by value and moves it in, so each Task holds its own body; run() then
    // calls it on whichever POCO thread starts the Task.
    explicit Task(std::function<void()> body) : body_(std::move(body)) {}
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

} // namespace

TEST(ZonMutex, NeverLockedHasNoOwner) {
    ZonMutex mutex;
    // -1 marks a mutex that no thread has taken yet. Once a thread has taken it, its id stays
    // recorded after the unlock, as the next test checks.
    EXPECT_EQ(mutex.ownerId(), -1);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(ZonMutex, HolderTakesItAgainAndAnotherThreadWaitsForTheOuterScope) {
    ZonMutex mutex;
    std::atomic<bool> taken{false};
    std::atomic<int> takerId{-2};
    std::atomic<int> ownerSeenByTaker{-2};
    Task takeIt([&] {
        ZonScopedLock lock(mutex);
        takerId = Poco::Thread::current()->id();
        ownerSeenByTaker = mutex.ownerId();
        taken = true;
    });
    Poco::Thread taker;
    {
        ZonScopedLock outer(mutex);
        EXPECT_TRUE(mutex.isLocked());
        EXPECT_EQ(mutex.ownerId(), 0); // the main thread has no POCO thread object
        // The taker starts while the outer lock is held, so its own ZonScopedLock has to block
        // until the outer scope ends.
        taker.start(takeIt);
        {
            ZonScopedLock inner(mutex); // would deadlock if the mutex were not recursive
            EXPECT_TRUE(mutex.isLocked());
        }
        // The pause gives the taker time to reach the mutex. If leaving the inner scope had
        // released the mutex, taken would already be true here.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(taken) << "the outer scope still holds the mutex";
    }
    taker.join();
    EXPECT_TRUE(taken);
    // Inside its scope the taker sees its own id as the owner. This shows the owner is set on each
    // take, not only on the first.
    EXPECT_EQ(ownerSeenByTaker, takerId);
    EXPECT_EQ(mutex.ownerId(), takerId) << "an unlock keeps the last taker";
    EXPECT_FALSE(mutex.isLocked());
}

TEST(ZonMutex, NestedLocksFromManyThreadsExcludeEachOther) {
    ZonMutex mutex;
    long counter = 0; // deliberately not atomic: the mutex is the only guard
    constexpr int threadCount = 6;
    constexpr int rounds = 20000;
    Task increment([&] {
        for (int r = 0; r < rounds; ++r) {
            ZonScopedLock outer(mutex);
            // The value is read under the outer lock and written under the nested one. If the
            // nested take let another thread in between, updates would be lost and the total would
            // fall short of 6 × 20000 = 120000.
            long seen = counter;
            ZonScopedLock inner(mutex);
            counter = seen + 1;
        }
    });
    // Each thread gets its own Poco::Thread, held by pointer, and all of them run the same Task
    // object.
    std::vector<std::unique_ptr<Poco::Thread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.push_back(std::make_unique<Poco::Thread>());
        threads.back()->start(increment);
    }
    for (auto& thread : threads)
        thread->join();
    EXPECT_EQ(counter, long(threadCount) * rounds);
}
