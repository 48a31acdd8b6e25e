// Fixtures of the VirtualHere tests: a clock set by hand.
#pragma once

#include "common/virtualhere/VHClock.h"

#include <atomic>
#include <cstdint>

namespace vhtest {

// While it lives the device entries and the device list read the time from `now`.
class ManualClock {
public:
    explicit ManualClock(std::uint64_t start) {
        now().store(start);
        zon::setVHTickSource(&read);
    }
    ~ManualClock() { zon::setVHTickSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void set(std::uint64_t ms) { now().store(ms); }
    void advance(std::uint64_t ms) { now() += ms; }

private:
    static std::atomic<std::uint64_t>& now() {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }
    static std::uint64_t read() { return now().load(); }
};

} // namespace vhtest
