/*
 * Loads the integration library, hands it the program's log level functions as C callbacks, and
 * keeps its reported version and its exec operation for later callers. loadVHLibrary chooses the
 * path, checks that the file exists and loads it; startLibrary then reads the version, installs
 * the logger, starts the mode's side and fetches vhcExec, stopping at the first step that fails.
 * findOperation answers symbols only from a loaded library.
 */
#include "common/virtualhere/VHLibrary.h"

#include "common/virtualhere/VHClientMode.h"
#include "common/virtualhere/VHConstants.h"
#include "common/virtualhere/VHSupport.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/SharedLibrary.h>

#include <atomic>
#include <mutex>

namespace zon::VHSupport {

namespace {

Poco::SharedLibrary library;
// Stored last in startLibrary, only after every earlier step succeeded, so a non-null value means
// the whole start-up ran; vhcExecFn reads it without a lock.
std::atomic<VHcExecFn> execOperation{nullptr};
std::mutex versionMutex;
// Replaced under versionMutex once the library reports its version; keeps this text when the load
// stops earlier.
std::string libraryVersion = "LIB_NOT_LOADED";

// The level functions as the library's C callbacks. Nothing may be thrown back into the
// library.
void forward(void (*write)(std::string), const char* text) noexcept {
    try {
        // A null text from the library becomes an empty line, because building a std::string from
        // a null pointer is undefined.
        write(text != nullptr ? text : "");
    } catch (...) {
    }
}

extern "C" {
static void traceCallback(const char* text) {
    forward(&logTrace, text);
}
static void debugCallback(const char* text) {
    forward(&logDebug, text);
}
static void informationCallback(const char* text) {
    forward(&logInfo, text);
}
static void noticeCallback(const char* text) {
    forward(&logNotice, text);
}
static void warningCallback(const char* text) {
    forward(&logWarning, text);
}
static void errorCallback(const char* text) {
    forward(&logError, text);
}
static void criticalCallback(const char* text) {
    forward(&logCritical, text);
}
static void fatalCallback(const char* text) {
    forward(&logFatal, text);
}
}

// Steps 4 to 7 of the load, on the loaded library.
bool startLibrary(int mode, const std::string& path) {
    auto version = findOperation<VHLibraryVersionFn>(VH_OP_LIBRARY_VERSION);
    if (version == nullptr)
        return false;
    // The library may answer null here; the text is copied into libraryVersion so that later
    // readers do not depend on the library's buffer.
    const char* versionText = version();
    {
        std::lock_guard<std::mutex> lock(versionMutex);
        libraryVersion = versionText != nullptr ? versionText : "";
    }
    topicInformation("Loaded library: " + path + ", version " + vhLibVersion());

    auto loggerInit = findOperation<ZonLibLoggerInitFn>(VH_OP_LOGGER_INIT);
    if (loggerInit == nullptr)
        return false;
    // Each callback has C linkage, so the library can call it through a plain C function pointer,
    // and each forwards to its own level.
    loggerInit(&traceCallback, &debugCallback, &informationCallback, &noticeCallback,
               &warningCallback, &errorCallback, &criticalCallback, &fatalCallback);

    // A library that refuses to start its side is not a working integration.
    if (!(mode == VHClientMode ? initVHClient() : initVHServer()))
        return false;

    // Fetched only after the side's start-up succeeded, so callers never get an exec operation for
    // a side that failed to start.
    auto exec = findOperation<VHcExecFn>(VH_OP_CLIENT_EXEC);
    if (exec == nullptr)
        return false;
    execOperation.store(exec);
    return true;
}

} // namespace

std::string vhLibraryPath() {
    const std::string installed = std::string("../bin/") + vhLibFileName;
    if (checkFileAttributes(installed, FileIsRegular) == FileCheckPassed)
        return installed;
    return std::string("./") + vhLibFileName;
}

bool loadVHLibrary(int mode) {
    // A library loaded by an earlier call answers true here without repeating the start-up steps.
    if (library.isLoaded())
        return true;
    const std::string path = vhLibraryPath();
    try {
        // A missing file is the expected case without the module, so it gets an information line
        // rather than an error.
        if (!Poco::File(path).exists()) {
            topicInformation(
                "USB Forwarding disabled.  Server USB Module is required to enable this feature.");
            return false;
        }
        // load throws on failure; each exception kind below leaves one error line naming the path.
        library.load(path);
        return startLibrary(mode, path);
    } catch (const Poco::FileNotFoundException&) {
        logError("Can't find library: " + path);
    } catch (const Poco::LibraryLoadException& e) {
        logError("Library load error: " + path + ": " + e.displayText());
    } catch (const std::exception& e) {
        logError("Error loading library: " + path + ": " + e.what());
    } catch (...) {
        logError("Can't load library: " + path);
    }
    return false;
}

Poco::SharedLibrary& vhLibrary() {
    return library;
}

std::string vhLibVersion() {
    std::lock_guard<std::mutex> lock(versionMutex);
    return libraryVersion;
}

VHcExecFn vhcExecFn() {
    return execOperation.load();
}

// isLoaded is tested first so that a lookup before the load logs the missing symbol instead of
// querying an unloaded library.
void* findOperation(const char* name) {
    if (library.isLoaded() && library.hasSymbol(name))
        return library.getSymbol(name);
    logError(std::string("Can't find symbol: ") + name);
    return nullptr;
}

} // namespace zon::VHSupport
