// Fixtures of the VirtualHere tests: a process logger at debug level and a clock set by hand.
#pragma once

#include "common/virtualhere/VHClock.h"
#include "runtime/Log.h"
#include "runtime/ZonLogger.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/NullChannel.h>

#include <atomic>
#include <cstdint>

namespace vhtest {

// While it lives the process has a logger at debug level that writes nowhere, so debug lines
// and debug topic lines reach a LogCapture.
class DebugLogger {
public:
    DebugLogger() : logger_(&Poco::Logger::get("Zon")) {
        Poco::Logger::get("Zon").setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
        logger_.setLevel("debug");
        zon::setProcessLogger(&logger_);
    }
    ~DebugLogger() { zon::setProcessLogger(nullptr); }
    DebugLogger(const DebugLogger&) = delete;
    DebugLogger& operator=(const DebugLogger&) = delete;

private:
    zon::ZonLogger logger_;
};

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
