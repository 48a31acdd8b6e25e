/*
 * Starts the VirtualHere support once per process and wraps the server side of the library's
 * start-up. init runs in a fixed order: it registers the entries and reads vhEnabled, then loads
 * the library, checks the mode's executable and records vhState. Any failed step returns at once,
 * with vhEnabled false and the reason in the last error or the log. initVHServer and the library
 * operations depend on init having left vhEnabled set.
 */
#include "common/virtualhere/VHSupport.h"

#include "common/virtualhere/VHClientMode.h"
#include "common/virtualhere/VHErrorTexts.h"
#include "config/SystemEntries.h"
#include "runtime/FileUtils.h"
#include "runtime/ZonProcess.h"

namespace zon::VHSupport {

namespace {

// exchange sets the flag and returns its old value in one atomic step, so only the first caller
// runs init; a later call returns even when that first run failed.
std::atomic<bool> initDone{false};

void registerEntries() {
    vhEnabledEntry.registerInline();
    // vhEnabled can only be read after its entry is registered, and every later step of init tests
    // it.
    vhEnabled = vhEnabledEntry.getValue();
    vhAllowGuestConnectionsEntry.registerInline();
    vhDebugEnabledEntry.registerInline();
    vhServerNameEntry.registerEntry(1);
    vhInstallServiceEntry.registerInline();
    vhCreateServerLogEntry.registerInline();
    vhClientPortEntry.registerInline();
    vhServerPortEntry.registerInline();
}

const char* sideName(int mode) {
    return mode == VHClientMode ? "client" : "server";
}

} // namespace

void init(int mode, const std::string& /*programDir*/) {
    if (initDone.exchange(true))
        return;
    clearLastError();
    registerEntries();

    // On this path and the two below, vhState keeps its earlier value, VHStateUnknown at start.
    if (!vhEnabled) {
        setLastError(VHErrorNotEnabled, "VirtualHere integration is not enabled");
        supportDebug(vhLastErrorText());
        return;
    }
    if (!loadVHLibrary(mode)) {
        vhEnabled = false;
        setLastError(VHErrorNotEnabled, "VirtualHere USB module not found");
        supportDebug(vhLastErrorText());
        return;
    }
    // On failure, checkVHExecutable has already stored VHErrorCantExecute and its text as the last
    // error; these two error lines only add to the log.
    if (!checkVHExecutable(mode)) {
        const std::string path = mode == VHClientMode ? vhClientUiPath() : vhServerExePath();
        supportError(std::string("VirtualHere ") + sideName(mode) + " '" + path +
                     "' not executable");
        supportError("Disabling VirtualHere integration");
        vhEnabled = false;
        return;
    }
    // vhState is set only when every earlier step succeeded.
    if (mode == VHClientMode)
        vhState = clientModeState();
    else
        vhState = isVHServerRunning() ? VHStateRunning : VHStateStopped;
    supportDebug(std::string("VH ") + sideName(mode) + " installation ok, " + vhStateName());
    supportTrace("Initialized");
}

bool initVHServer() {
    clearLastError();
    if (!requireEnabled("initVHServer"))
        return false;
    auto serverInit = findOperation<VHsInitFn>(VH_OP_SERVER_INIT);
    // A missing operation returns false without a line of its own here.
    if (serverInit == nullptr)
        return false;
    // The three path strings are temporaries that live to the end of the full expression, so their
    // c_str pointers stay valid for the whole call; the log path is empty while server logging is
    // off.
    if (!serverInit(vhServerExePath().c_str(), vhServerConfigPath().c_str(),
                    vhServerLogPath().c_str())) {
        supportError(std::string(VH_OP_SERVER_INIT) + " failed");
        return false;
    }
    return true;
}

bool checkVHExecutable(int mode) {
    clearLastError();
    const std::string path = mode == VHClientMode ? vhClientUiPath() : vhServerExePath();
    // Any result other than FileCheckPassed counts as a failure.
    if (checkFileAttributes(path, FileExecutable) != FileCheckPassed) {
        setLastError(VHErrorCantExecute, "Can't find or execute '" + path + "'");
        supportDebug(vhLastErrorText());
        return false;
    }
    return true;
}

bool isVHServerRunning() {
    // The last error is cleared first, so a caller reading it afterwards sees no error whatever
    // the answer.
    clearLastError();
    return isProgramRunning(vhServerExePath());
}

} // namespace zon::VHSupport
