/*
 * Defines the support's shared atomic flags and the lock-guarded last error and message prefix,
 * plus the state name and the logging helpers built on them. Each accessor of the last error or
 * the prefix holds stateMutex for its whole read or write and returns a copy, so a caller never
 * holds a reference that another thread can change.
 */
#include "common/virtualhere/VHSupportState.h"

#include "runtime/Log.h"
#include "runtime/LogTopics.h"

#include <mutex>

namespace zon::VHSupport {

std::atomic<bool> vhEnabled{false};
std::atomic<int> vhState{VHStateUnknown};

namespace {

// This one mutex guards both lastError and messagePrefix; std::mutex is not recursive, so no
// guarded function may call another while holding it.
std::mutex stateMutex;
VHLastError lastError;
std::string messagePrefix = "VHSupport";

} // namespace

// The copy is taken under one lock, so its code and text come from the same setLastError.
VHLastError vhLastError() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return lastError;
}

int vhLastErrorCode() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return lastError.code;
}

std::string vhLastErrorText() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return lastError.text;
}

void setLastError(int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(stateMutex);
    lastError.code = code;
    lastError.text = text;
}

void setLastErrorCode(int code) {
    std::lock_guard<std::mutex> lock(stateMutex);
    lastError.code = code;
}

// It goes through setLastError, taking the lock once for both fields.
void clearLastError() {
    setLastError(0, "");
}

std::string vhMessagePrefix() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return messagePrefix;
}

void setMessagePrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(stateMutex);
    messagePrefix = prefix;
}

std::string vhStateName() {
    // vhState is loaded once, so the name matches a single value even while another thread writes
    // it.
    switch (vhState.load()) {
    case VHStateUnknown:
        return "unknown";
    case VHStateServiceStopped:
        return "service stopped";
    case VHStateServiceRunning:
        return "service running";
    case VHStateStopped:
        return "stopped";
    case VHStateRunning:
        return "running";
    default:
        return "UNDEFINED STATE";
    }
}

bool requireEnabled(const char* operation) {
    if (vhEnabled.load())
        return true;
    // The line begins with "VHSupport::" whatever the current message prefix is.
    logCritical(std::string("VHSupport::") + operation + ": VirtualHere not enabled");
    return false;
}

void supportError(const std::string& text) {
    // The prefix is copied under the lock, and the lock is released before the line is logged.
    logError(vhMessagePrefix() + ": " + text);
}

void supportDebug(const std::string& text) {
    // The level is tested before the text is built, so no concatenation happens while debug is
    // off.
    if (isDebugEnabled(getLogger()))
        logDebug(vhMessagePrefix() + ": " + text);
}

void supportTrace(const std::string& text) {
    if (isTraceEnabled(getLogger()))
        logTrace(vhMessagePrefix() + ": " + text);
}

void topicInformation(const std::string& text) {
    const std::string topics = logTopicNames(topic::VH, false);
    // With no topic names the line is the bare text; otherwise it is the names, a colon and the
    // text, with no space between them.
    logInfo(topics.empty() ? text : topics + ":" + text);
}

} // namespace zon::VHSupport
