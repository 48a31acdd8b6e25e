/*
 * Start and stop follow one flow, parameterised by a Direction: check the integration, look up the
 * library operation, check administrative rights, call the operation and turn a false result into
 * the direction's error code and table text. fail records an error and logs it; libraryFailed only
 * records it, since callLibrary already writes its own debug line.
 */
#include "common/virtualhere/VHServerControl.h"

#include "common/virtualhere/VHConstants.h"
#include "common/virtualhere/VHErrorTexts.h"
#include "common/virtualhere/VHLibrary.h"
#include "common/virtualhere/VHServerPaths.h"
#include "common/virtualhere/VHSupportState.h"
#include "runtime/FileUtils.h"
#include "runtime/LogTopics.h"
#include "runtime/ZonProcess.h"

#include <string>

namespace zon::VHSupport {

namespace {

// What differs between the start and the stop.
struct Direction {
    const char* verb; // "start", "stop"
    const char* done; // "Started", "Stopped"
    int failedCode;   // the error table's code for the library's failure
};

const Direction starting{"start", "Started", VHErrorCantStartServer};
const Direction stopping{"stop", "Stopped", VHErrorCantStopServer};

bool fail(int code, const std::string& text) {
    setLastError(code, text);
    supportError(text);
    return false;
}

// The library's failure, or a missing operation, as the error table's text of the direction.
bool libraryFailed(const Direction& direction) {
    // The error code doubles as the index into vhErrorTexts, so the stored text is always the
    // table's text for that code.
    setLastError(direction.failedCode, vhErrorTexts[direction.failedCode]);
    return false;
}

bool notElevated(const Direction& direction) {
    return fail(VHErrorNotElevated, std::string("Can't ") + direction.verb + " " +
                                        vhServerProductName + ", need administrative rights");
}

// Calls the library's operation and writes its result as a line of the topic VH.
bool callLibrary(bool (*operation)(), const Direction& direction) {
    const bool done = operation();
    topicDebug(topic::VH,
               vhMessagePrefix() + ": " +
                   (done ? std::string(direction.done) + " VirtualHere server"
                         : std::string("Can't ") + direction.verb + " VirtualHere server"));
    // Answers false through libraryFailed when the operation failed, so the last error is set
    // exactly when the result is false.
    return done || libraryFailed(direction);
}

} // namespace

bool startVHServer() {
    clearLastError();
    if (!requireEnabled("startVHServer"))
        return false;
    auto start = findOperation<VHsStartFn>(VH_OP_SERVER_START);
    if (start == nullptr)
        return libraryFailed(starting);
    clearLastError();

    // A server already running is stopped before the start; stopVHServer's result is ignored, so a
    // failed stop never blocks the start.
    if (isProgramRunning(vhServerExePath())) {
        topicDebug(topic::VH,
                   std::string(vhServerProductName) + " currently running.  Restarting it");
        stopVHServer();
    }
    if (!isElevated())
        return notElevated(starting);
    // Only the file's presence is checked here; its content comes from createVHServerConfig, which
    // must run before this.
    if (checkFileAttributes(vhServerConfigPath(), FileIsRegular) != FileCheckPassed)
        return fail(VHErrorCantCreateConfig, std::string("Can't start ") + vhServerProductName +
                                                 ", config file not created");
    return callLibrary(start, starting);
}

bool stopVHServer() {
    clearLastError();
    if (!requireEnabled("stopVHServer"))
        return false;
    auto stop = findOperation<VHsStopFn>(VH_OP_SERVER_STOP);
    if (stop == nullptr)
        return libraryFailed(stopping);
    if (!isElevated())
        return notElevated(stopping);
    return callLibrary(stop, stopping);
}

} // namespace zon::VHSupport
