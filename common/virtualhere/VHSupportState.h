// The process-wide state of the VirtualHere support and the rules that its operations share.
// The main thread and the daemon thread both use the support, so every piece of state is read
// and written race-free: the flags are atomic, the last error and the message prefix are
// guarded by one lock.
#pragma once

#include <atomic>
#include <string>

namespace zon::VHSupport {

// What the support found of the VirtualHere side at start-up.
enum VHState : int {
    VHStateUnknown = 0,
    VHStateServiceStopped = 1, // client mode only
    VHStateServiceRunning = 2, // client mode only
    VHStateStopped = 3,
    VHStateRunning = 4,
};

// The integration is enabled: set by init, cleared when the library or the VirtualHere
// executable is missing.
extern std::atomic<bool> vhEnabled;
extern std::atomic<int> vhState;

// The last failure: a code into the error-text table (0: none) and its text.
struct VHLastError {
    int code = 0;
    std::string text;
};

// Code and text read together, as one consistent pair.
VHLastError vhLastError();
int vhLastErrorCode();
std::string vhLastErrorText();
void setLastError(int code, const std::string& text);
// Sets the code and leaves the text as it is.
void setLastErrorCode(int code);
// Code 0 and the empty text: done first by the operations that reset the last error.
void clearLastError();

// The word that begins the support's messages: "VHSupport" until the daemon start replaces it
// with the application's name.
std::string vhMessagePrefix();
void setMessagePrefix(const std::string& prefix);

// The name of the current vhState: "unknown", "service stopped", "service running", "stopped",
// "running", or "UNDEFINED STATE".
std::string vhStateName();

// The rule of the operations that call the library: with vhEnabled clear, the critical line
// "VHSupport::" + operation + ": VirtualHere not enabled" and false.
bool requireEnabled(const char* operation);

// Lines of the support: the prefix, ": " and the text. The debug and trace forms are written
// only when the process logger admits them.
void supportError(const std::string& text);
void supportDebug(const std::string& text);
void supportTrace(const std::string& text);
// A line of the topic VH at information level (after the topic's prefix while it is enabled),
// without the support's prefix.
void topicInformation(const std::string& text);

} // namespace zon::VHSupport
