/*
 * Keeps the test tick source in an atomic pointer, so it can be swapped from any thread. Each
 * reading falls back to tickMilliseconds while the pointer is null.
 */
#include "common/virtualhere/VHClock.h"

#include "runtime/FileUtils.h"

#include <atomic>

namespace zon {

namespace {
std::atomic<VHTickSource> tickSource{nullptr};
} // namespace

std::int64_t vhTickMilliseconds() {
    const VHTickSource source = tickSource.load(std::memory_order_relaxed);
    return static_cast<std::int64_t>(source != nullptr ? source() : tickMilliseconds());
}

void setVHTickSource(VHTickSource source) {
    tickSource.store(source, std::memory_order_relaxed);
}

} // namespace zon
