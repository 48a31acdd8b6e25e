/*
 * Finds other processes by executable name in a snapshot of the process table, computes this
 * process's elevation once behind a mutex, and launches programs hidden through the shell.
 * runShellCommand and runShellCommandWithProcess both go through runShell, which reads the current
 * directory into a heap buffer, quotes and joins the arguments, and starts the program in that
 * directory. Only runShellCommandWithProcess passes its ZonProcess, closing it first, so the
 * process handle the launch returns lands in a fresh record. Closing a record ends a process that
 * is still running.
 */
#include "runtime/ZonProcess.h"

#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Elevation.h"
#include "platform/process/HiddenLaunch.h"
#include "platform/process/ProcessTable.h"

#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace zon {

namespace {

// Size in bytes of the buffer that receives the current directory for a shell launch.
constexpr std::size_t directoryBufferSize = 4096;

void debugLine(const std::string& text) {
    if (isDebugEnabled(getLogger()))
        logDebug(text);
}

// Answers false, after an error line, when elevation cannot be queried; isElevated then keeps that
// false like any other answer.
bool computeElevation() {
    bool elevated = false;
    if (!platform::queryElevation(elevated)) {
        logError("Checking elevation: " + systemErrorText(platform::lastWinError()));
        return false;
    }
    debugLine(elevated ? "Process is elevated" : "Process is not elevated");
    return elevated;
}

} // namespace

// A wait that succeeded but whose exit code cannot be read still answers true with hasExited left
// false; runNet reports that as an unknown exit code.
bool ZonProcess::wait(int milliseconds) {
    if (!platform::waitForProcess(processHandle, milliseconds))
        return false;
    std::uint32_t code = 0;
    if (platform::processExitCode(processHandle, code)) {
        exitCode = code;
        hasExited = true;
    }
    return true;
}

void ZonProcess::close() {
    if (processHandle != platform::invalidHandle) {
        std::uint32_t code = 0;
        // An exit code other than STILL_ACTIVE_CODE means the process has ended; when it is still
        // active, or the code cannot be read, it is terminated with code 0.
        if (platform::processExitCode(processHandle, code) && code != platform::STILL_ACTIVE_CODE) {
            exitCode = code;
            hasExited = true;
        } else if (!platform::terminateProcess(processHandle, 0)) {
            debugLine("Couldn't terminate process: " + systemErrorText(platform::lastWinError()));
        }
        platform::closeHandle(processHandle);
        processHandle = platform::invalidHandle;
    }
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (extraHandle != platform::invalidHandle) {
        platform::closeHandle(extraHandle);
        extraHandle = platform::invalidHandle;
    }
}

std::uint32_t findOtherProcess(std::string name, bool (*skip)(std::uint32_t pid)) {
    std::vector<platform::ProcessEntry> processes;
    const bool listed = platform::snapshotProcesses(processes);
    const std::uint32_t self = platform::currentProcessId();
    // A name that holds ".exe" anywhere, in any case, is taken as it is.
    std::string lower = name;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // The lowered copy is only for this test, so the name keeps its case: "Zon" becomes "Zon.exe",
    // while "ZON.EXE" and "a.exe.cfg" stay as they are.
    if (lower.find(".exe") == std::string::npos)
        name += ".exe";
    // A snapshot that failed answers 0, the same as finding no other process.
    if (!listed)
        return 0;
    // Answers the first match in snapshot order; this process is passed over, so a second copy of
    // the same program is what gets found.
    for (const auto& process : processes)
        if (process.pid != self && process.hasName(name) && (skip == nullptr || !skip(process.pid)))
            return process.pid;
    return 0;
}

bool isProgramRunning(const std::string& path, bool (*skip)(std::uint32_t pid)) {
    const auto separator = path.find_last_of("/\\");
    // For "C:\bin/tool.exe" the last separator is the slash, giving "tool.exe"; a path without a
    // separator is used whole.
    const std::string fileName = separator == std::string::npos ? path : path.substr(separator + 1);
    return findOtherProcess(fileName, skip) != 0;
}

namespace {

// The elevation once computed; computed once also when several threads ask first at the same time.
std::mutex elevationMutex;
std::optional<bool> elevation;

} // namespace

bool isElevated() {
    const std::lock_guard<std::mutex> lock(elevationMutex);
    if (!elevation)
        elevation = computeElevation();
    return *elevation;
}

void forgetElevation() {
    const std::lock_guard<std::mutex> lock(elevationMutex);
    elevation.reset();
}

namespace {

// The shell launch of runShellCommand; with `record` the record receives the program's process.
bool runShell(ZonProcess* record, const std::string& file,
              const std::vector<std::string>& arguments) {
    // Allocated without throwing, so a failed allocation turns into a logged false instead of an
    // exception.
    std::unique_ptr<char[]> directory(new (std::nothrow) char[directoryBufferSize]);
    if (!directory) {
        logCritical("Malloc error, refusing to run shell command, " +
                    systemErrorText(platform::ERROR_NOT_ENOUGH_MEMORY_CODE));
        return false;
    }
    if (!platform::currentDirectory(directory.get(), directoryBufferSize)) {
        logError("Error getting the current directory, err " +
                 systemErrorText(platform::lastWinError()));
        logError("Can't start '" + file + "'");
        return false;
    }
    const std::string parameters = joinArguments(arguments);
    // Only the launch with a record hands back a process handle, written straight into
    // record->processHandle.
    const bool started =
        record != nullptr ? platform::shellExecuteHiddenProcess(file, parameters, directory.get(),
                                                                record->processHandle)
                          : platform::shellExecuteHidden(file, parameters, directory.get());
    if (!started) {
        logError("Error during ShellExecute " + systemErrorText(platform::lastWinError()));
        logError("Can't start '" + file + "' in '" + directory.get() + "'");
        return false;
    }
    return true;
}

} // namespace

// The record is not touched, so any process it already holds stays as it is.
bool runShellCommand(ZonProcess& /*record*/, const std::string& /*label*/, const std::string& file,
                     const std::vector<std::string>& arguments) {
    return runShell(nullptr, file, arguments);
}

bool runShellCommandWithProcess(ZonProcess& record, const std::string& /*label*/,
                                const std::string& file,
                                const std::vector<std::string>& arguments) {
    // Ends and releases whatever process the record held before the new handle is written over it.
    record.close();
    return runShell(&record, file, arguments);
}

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        const std::string quoted = quoteArgument(argument);
        // Tests the joined text, not the position: {"", "x", ""} gives "x " because the leading
        // empty argument adds nothing and the trailing one adds a blank.
        if (joined.empty())
            joined = quoted;
        else
            joined += " " + quoted;
    }
    return joined;
}

std::string quoteArgument(const std::string& argument) {
    // The empty argument stays empty, and one already in double quotes is taken as written.
    if (argument.empty() ||
        (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"'))
        return argument;
    return platform::quoteCommandLineArgument(argument);
}

} // namespace zon
