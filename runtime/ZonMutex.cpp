/*
 * Spins on tryLock up to spinCount times, then blocks; the scoped lock marks the mutex locked and
 * records the taker's POCO thread id.
 */
#include "runtime/ZonMutex.h"

#include <Poco/Thread.h>

namespace zon {

void ZonMutex::lock() {
    for (int attempt = 0; attempt < spinCount; ++attempt) {
        if (mutex_.tryLock())
            return;
    }
    mutex_.lock();
}

void ZonMutex::unlock() {
    mutex_.unlock();
}

ZonScopedLock::ZonScopedLock(ZonMutex& mutex) : lockedMutex_(mutex) {
    lockedMutex_.lock();
    lockedMutex_.locked_.store(true, std::memory_order_relaxed);
    const Poco::Thread* current = Poco::Thread::current();
    lockedMutex_.ownerId_.store(current != nullptr ? current->id() : 0, std::memory_order_relaxed);
    holding_ = true;
}

ZonScopedLock::~ZonScopedLock() {
    if (!holding_)
        return;
    // Cleared while the mutex is still held, so the thread that takes it next keeps its mark.
    lockedMutex_.locked_.store(false, std::memory_order_relaxed);
    lockedMutex_.unlock();
}

} // namespace zon
