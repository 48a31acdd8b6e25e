// A recursive mutex that records the thread that took it last, and its scoped lock.
#pragma once

#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>

namespace zon {

class ZonMutex {
public:
    ZonMutex() = default;
    // Must not be held.
    ~ZonMutex() = default;
    ZonMutex(const ZonMutex&) = delete;
    ZonMutex& operator=(const ZonMutex&) = delete;

    // POCO thread id of the last taker (0 for a thread without a POCO thread object), -1 until
    // the first lock; an unlock keeps it.
    std::int32_t ownerId() const { return ownerId_.load(std::memory_order_relaxed); }
    // Set by every lock, cleared by every unlock (an inner unlock clears it as well).
    bool isLocked() const { return locked_.load(std::memory_order_relaxed); }

private:
    friend class ZonScopedLock;

    // Spins this many attempts before it sleeps, as a critical section with a spin count does.
    static constexpr int spinCount = 4000;

    void lock();
    void unlock();

    std::atomic<std::int32_t> ownerId_{-1};
    Poco::Mutex mutex_;
    std::atomic<bool> locked_{false};
};

// Holds a ZonMutex for the extent of a scope; the holding thread may take it again.
class ZonScopedLock {
public:
    explicit ZonScopedLock(ZonMutex& mutex);
    ~ZonScopedLock();
    ZonScopedLock(const ZonScopedLock&) = delete;
    ZonScopedLock& operator=(const ZonScopedLock&) = delete;

private:
    ZonMutex& lockedMutex_;
    bool holding_ = false;
};

} // namespace zon
