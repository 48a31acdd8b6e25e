// The stand-in integration library: the nine operations of VHServerLibrary.h over the stand-in
// server qxvhwin64.exe, with the test knobs of README.md read from the environment at each call.
// The system calls behind them are those of SimProcesses.h.
// Built once whole and once without each of its first seven operations (VHSIM_WITHOUT_<name>).
#ifdef _WIN32
#define VH_LIBRARY_EXPORT __declspec(dllexport)
#else
// On other systems the exported operations keep default visibility, so the shared library exposes
// them even when the build hides symbols by default.
#define VH_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif
#include "common/virtualhere/VHServerLibrary.h"

#include "SimProcesses.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* defaultVersion = "4.7.1-sim";
// The executable name looked for when vhsInit has recorded no path, so vhsStop can still find
// servers that an earlier process started.
constexpr const char* defaultServerName = "qxvhwin64.exe";
// The bound of waitUntil: vhsStart and vhsStop answer false once 5 seconds pass without their
// condition holding.
constexpr int serverWaitMs = 5000;

// Indexes both callbacks and levelNames; LevelCount, 8, sizes both arrays and the copy in
// zonLibLoggerInit.
enum Level { Trace, Debug, Information, Notice, Warning, Error, Critical, Fatal, LevelCount };
const char* const levelNames[LevelCount] = {"trace",   "debug", "information", "notice",
                                            "warning", "error", "critical",    "fatal"};

// Guards the callbacks, the three recorded paths and versionText; it is never held while a
// callback runs or a process is started.
std::mutex stateMutex;
// One log callback per level, null where none was given; logLine drops the lines of a null level.
VHLogCallback callbacks[LevelCount] = {};
std::string serverExecutable;
std::string serverConfiguration;
std::string serverLog;
// Holds the text whose pointer vhLibraryVersion returns, so that pointer outlives the call.
std::string versionText;

// Read afresh at each call, so tests can change a knob between calls; an unset variable reads as
// empty.
std::string knob(const char* name) {
    std::string value;
    vhsim::readEnvironment(name, value);
    return value;
}

bool knobIsOn(const char* name) {
    // Only the exact text 1 turns a knob on; yes or 2 count as off.
    return knob(name) == "1";
}

// The operation is named in MORVIK_SIM_VHLIB_FAIL (a comma-separated list).
bool forcedFailure(const char* operation) {
    // Commas around both the list and the name make the match whole: the list vhsStart,vhsStop
    // becomes ,vhsStart,vhsStop, which contains ,vhsStop, but not ,vhs,.
    const std::string list = "," + knob("MORVIK_SIM_VHLIB_FAIL") + ",";
    return list.find(std::string(",") + operation + ",") != std::string::npos;
}

// One journal line: the operation and its arguments, separated by tabs.
void journal(const char* operation, std::initializer_list<std::string> arguments = {}) {
    const std::string path = knob("MORVIK_SIM_VHLIB_JOURNAL");
    if (path.empty())
        return;
    // For vhsInit with a, b and c the line is vhsInit, a, b and c joined by tabs, sent in one
    // append.
    std::string line = operation;
    for (const auto& argument : arguments)
        line += "\t" + argument;
    vhsim::appendText(path, line + "\n");
}

std::string text(const char* value) {
    // Null arguments become empty text, so journal lines and recorded paths never hold a null
    // pointer.
    return value != nullptr ? value : "";
}

void logLine(Level level, const std::string& line) {
    VHLogCallback callback = nullptr;
    {
        // The callback is copied under the lock and called after it is released, so a callback
        // that logs again does not deadlock on stateMutex.
        std::lock_guard<std::mutex> lock(stateMutex);
        callback = callbacks[level];
    }
    if (callback != nullptr)
        callback(("libVirtualHereServer: " + line).c_str());
}

std::string serverName() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (serverExecutable.empty())
        return defaultServerName;
    // Keeps the part after the last separator, so a path ending in a separator and x.exe gives
    // x.exe; a path without a separator is used whole.
    const auto slash = serverExecutable.find_last_of(vhsim::pathSeparators);
    return slash == std::string::npos ? serverExecutable : serverExecutable.substr(slash + 1);
}

// Marked maybe_unused since vhsStart, its only caller, is left out of the build without vhsStart.
[[maybe_unused]] bool isRunning(std::uint32_t pid, const std::string& name) {
    for (std::uint32_t running : vhsim::processesNamed(name))
        if (running == pid)
            return true;
    return false;
}

// Polls every 20 ms; the condition is tested before the deadline, so one that holds at once
// returns true without sleeping.
template <typename Condition> bool waitUntil(Condition condition) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(serverWaitMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

extern "C" {

#ifndef VHSIM_WITHOUT_vhLibraryVersion
// The journal line is written before the forced-failure check, so tests see every attempt; a
// forced failure answers null.
const char* vhLibraryVersion(void) {
    journal("vhLibraryVersion");
    if (forcedFailure("vhLibraryVersion"))
        return nullptr;
    std::string configured;
    const bool set = vhsim::readEnvironment("MORVIK_SIM_VHLIB_VERSION", configured);
    std::lock_guard<std::mutex> lock(stateMutex);
    versionText = set ? configured : defaultVersion;
    return versionText.c_str();
}
#endif

#ifndef VHSIM_WITHOUT_zonLibLoggerInit
void zonLibLoggerInit(VHLogCallback trace, VHLogCallback debug, VHLogCallback information,
                      VHLogCallback notice, VHLogCallback warning, VHLogCallback error,
                      VHLogCallback critical, VHLogCallback fatal) {
    // Only the count of given callbacks goes to the journal, not the pointers.
    const VHLogCallback given[LevelCount] = {trace,   debug, information, notice,
                                             warning, error, critical,    fatal};
    int count = 0;
    for (VHLogCallback callback : given)
        count += callback != nullptr ? 1 : 0;
    journal("zonLibLoggerInit", {std::to_string(count)});
    // A forced failure leaves the earlier callbacks in place.
    if (forcedFailure("zonLibLoggerInit"))
        return;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        std::memcpy(callbacks, given, sizeof callbacks);
    }
    // With the knob on, each level gets one line such as trace line, prefixed as logLine does.
    if (knobIsOn("MORVIK_SIM_VHLIB_LOG_LINES"))
        for (int level = 0; level < LevelCount; ++level)
            logLine(static_cast<Level>(level), std::string(levelNames[level]) + " line");
}
#endif

#ifndef VHSIM_WITHOUT_vhsInit
bool vhsInit(const char* executable, const char* configuration, const char* log) {
    journal("vhsInit", {text(executable), text(configuration), text(log)});
    if (forcedFailure("vhsInit"))
        return false;
    // Only records the paths: command-mode runs call this while the daemon's server runs.
    std::lock_guard<std::mutex> lock(stateMutex);
    // All three paths are replaced under one lock, so vhsStart never copies a mix of two calls.
    serverExecutable = text(executable);
    serverConfiguration = text(configuration);
    serverLog = text(log);
    return true;
}
#endif

#ifndef VHSIM_WITHOUT_vhsStart
bool vhsStart(void) {
    journal("vhsStart");
    if (forcedFailure("vhsStart"))
        return false;
    std::string executable, folder;
    std::vector<std::string> arguments;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        executable = serverExecutable;
        // The configuration follows -c; -l and the log follow only when a log path was given.
        arguments = {"-c", serverConfiguration};
        if (!serverLog.empty()) {
            arguments.push_back("-l");
            arguments.push_back(serverLog);
        }
    }
    // Checked after the lock is released, since logLine takes stateMutex itself.
    if (executable.empty()) {
        logLine(Error, "vhsStart before vhsInit");
        return false;
    }
    const auto slash = executable.find_last_of(vhsim::pathSeparators);
    // The server runs in its executable's folder, kept with its trailing separator; a bare name
    // runs in the current folder.
    folder = slash == std::string::npos ? "." : executable.substr(0, slash + 1);
    std::uint32_t pid = 0;
    if (!vhsim::startDetached(executable, arguments, folder, pid)) {
        logLine(Error, "can't start " + executable);
        return false;
    }
    // Returns once the server can be stopped, so that a stop right after the start reaches it.
    const std::string name = serverName();
    // Both must hold within 5 seconds: the id among processes of that name, and ready for end
    // requests.
    return waitUntil([&] { return isRunning(pid, name) && vhsim::takesEndRequests(pid); });
}
#endif

#ifndef VHSIM_WITHOUT_vhsStop
bool vhsStop(void) {
    journal("vhsStop");
    if (forcedFailure("vhsStop"))
        return false;
    // Any server, also one that an earlier process started.
    const std::string name = serverName();
    // Asks each process of that name once, then waits until none remain; one that never ends makes
    // the call answer false.
    for (std::uint32_t pid : vhsim::processesNamed(name))
        vhsim::askToEnd(pid);
    return waitUntil([&] { return vhsim::processesNamed(name).empty(); });
}
#endif

#ifndef VHSIM_WITHOUT_vhcInit
bool vhcInit(const char* executable, const char* configuration, const char* log) {
    journal("vhcInit", {text(executable), text(configuration), text(log)});
    // Records its arguments in the journal only and keeps nothing.
    return !forcedFailure("vhcInit");
}
#endif

#ifndef VHSIM_WITHOUT_vhcExec
int vhcExec(const char* command, char** reply, int flag) {
    journal("vhcExec", {text(command), std::to_string(flag)});
    if (forcedFailure("vhcExec"))
        return 0;
    std::string state;
    // Only GET CLIENT STATE, with a reply pointer and the client-state knob set, gets a reply: the
    // knob's text with its terminating zero in malloc'd memory; otherwise reply is left untouched.
    if (reply != nullptr && vhsim::readEnvironment("MORVIK_SIM_VHLIB_CLIENT_STATE", state) &&
        text(command) == "GET CLIENT STATE") {
        *reply = static_cast<char*>(std::malloc(state.size() + 1));
        if (*reply != nullptr)
            std::memcpy(*reply, state.c_str(), state.size() + 1);
    }
    return 1;
}
#endif

// This and vhcServiceRunning are built in every variant and cannot be forced to fail; each answers
// only its knob.
bool vhcServiceInstalled(void) {
    journal("vhcServiceInstalled");
    return knobIsOn("MORVIK_SIM_VHLIB_SERVICE_INSTALLED");
}

bool vhcServiceRunning(void) {
    journal("vhcServiceRunning");
    return knobIsOn("MORVIK_SIM_VHLIB_SERVICE_RUNNING");
}

} // extern "C"
