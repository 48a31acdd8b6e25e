// Helpers of the configuration tests: a process logger at a chosen level, XML wrapping.
#pragma once

#include "runtime/Log.h"
#include "runtime/ZonLogger.h"

#include <string>

namespace configtest {

// Installs a process logger (without channels) at `level` while it lives, so that debug and
// trace lines are written and captured.
class LoggerAt {
public:
    explicit LoggerAt(const std::string& level) : logger_(&Poco::Logger::get("ConfigTest")) {
        logger_.setLevel(level);
        zon::setProcessLogger(&logger_);
    }
    ~LoggerAt() { zon::setProcessLogger(nullptr); }
    LoggerAt(const LoggerAt&) = delete;
    LoggerAt& operator=(const LoggerAt&) = delete;

private:
    zon::ZonLogger logger_;
};

// "<config>" + body + "</config>".
inline std::string xml(const std::string& body) {
    return "<config>" + body + "</config>";
}

} // namespace configtest
