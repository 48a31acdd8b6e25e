#include "app/daemon/DaemonLog.h"

#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/ZonLogger.h"

#include "config/ConfigShellStringValue.h"
#include "config/FolderEntries.h"
#include "config/SystemEntries.h"

#include "platform/FileSystem.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <cstdio>
#include <iostream>
#include <memory>

namespace zon {

namespace {

std::string logFolderText;
std::string currentLogFile;
bool lastOpenLogResult = false;
ConfigShellStringValue* logFileNameValue = nullptr;

void cantLogTo(const std::string& path) {
    std::printf("Can't log to %s\n", path.c_str());
    std::fflush(stdout);
}

// Makes sure a writable regular file stands at the path, creating it when missing.
bool prepareLogFile(const std::string& path) {
    if (checkFileAttributes(path, FileIsRegular) == FileCheckPassed) {
        if (checkFileAttributes(path, FileWritable) != FileCheckPassed) {
            cantLogTo(path);
            return false;
        }
        return true;
    }
    std::unique_ptr<std::FILE, StreamCloser> stream(openStream(path, OpenAppend, true));
    if (!stream) {
        cantLogTo(path);
        return false;
    }
    return true;
}

// As prepareLogFile where anyone may have put something at the name first: a link is refused,
// not followed, and so is anything but a regular file of this user. An own file is appended to,
// so a second start within the same second shares the first one's file.
bool prepareOwnLogFile(const std::string& path) {
    std::string modeText;
    const int fd = openFileSafely(path, OpenAppend, modeText, true, false);
    if (fd < 0) {
        cantLogTo(path);
        return false;
    }
    platform::FileStatus status;
    const bool known = platform::statDescriptor(fd, status) == 0;
    platform::closeDescriptor(fd);
    if (known && !status.ownedByCurrentUser)
        logCritical("File to open '" + path + "' belongs to another user, refusing to open");
    if (!known || !status.ownedByCurrentUser || !status.ownerWrite) {
        cantLogTo(path);
        return false;
    }
    return true;
}

std::string utcTimeText() {
    return Poco::DateTimeFormatter::format(Poco::DateTime(), "%Y-%m-%d-%H%M%S");
}

} // namespace

bool openLog(std::string banner, std::string path, bool ownFileOnly) {
    lastOpenLogResult = false;
    if (!(ownFileOnly ? prepareOwnLogFile(path) : prepareLogFile(path)))
        return false;
    try {
        auto* logger = new ZonLogger(&Poco::Logger::get("Zon"));
        setProcessLogger(logger);
        if (!runsAsService())
            logger->openConsole();
        logger->openFile(path, logFileSizeEntry.formatValue(), logFileNumberEntry.formatValue(),
                         logFormatEntry.getValue());
        logger->setLevel(logLevelEntry.getValue());
        lastOpenLogResult = logInfoIfAny(banner);
        if (lastOpenLogResult)
            logPaths();
    } catch (const Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
        lastOpenLogResult = false;
    }
    return lastOpenLogResult;
}

bool logFileNameEntry(std::string name) {
    logLevelEntry.registerEntry(0, &onLogLevelChanged);
    logFormatEntry.registerEntry(1);
    logFileSizeEntry.registerInline();
    logFileNumberEntry.registerInline();

    if (logFileNameValue == nullptr) {
        logFileNameValue =
            new ConfigShellStringValue("Server.Log.FileName", "velmora-client.log",
                                       configCarriedFlag100 | configCarriedFlag02, topic::OTHER);
        logFileNameValue->registerEntry(1);
    }
    if (!name.empty())
        logFileNameValue->setDynamic(name);

    logFolderText = shellStringValue();

    const std::string text = logFileNameValue->valueText();
    if (Poco::Path(text).isAbsolute())
        logFileNameValue->setFromString(Poco::Path(text).toString());
    else
        logFileNameValue->setFromString(logFolderText + text);
    currentLogFile = logFileNameValue->valueText();
    // A Windows path from the root of no drive is taken on drive C:. A network path ("\\server")
    // also begins with a backslash, but names its own machine and stays as it is.
    const bool fromRoot = !currentLogFile.empty() && currentLogFile[0] == '\\';
    const bool networkPath = currentLogFile.rfind("\\\\", 0) == 0;
    if (fromRoot && !networkPath)
        currentLogFile = "C:" + currentLogFile;
    return true;
}

bool initLogFile(std::string banner, std::string name) {
    logFileNameEntry(name);
    if (openLog(banner, currentLogFile))
        return true;

    currentLogFile = Poco::Path::temp() + Poco::Path(currentLogFile).getBaseName() + "-" +
                     utcTimeText() + ".log";
    const bool opened = openLog(banner, currentLogFile, true);
    if (opened)
        logInfo("Logfile is " + currentLogFile);
    return opened;
}

void setLogLevel(std::string name, bool quiet) {
    logLevelEntry.registerEntry(0, &onLogLevelChanged);
    if (quiet)
        logLevelEntry.setBusy(true);
    logLevelEntry.setFromString(name);
    if (quiet)
        logLevelEntry.setBusy(false);
    // The level goes to the logger only as the entry accepted it.
    if (ZonLogger* logger = getLogger())
        logger->setLevel(logLevelEntry.getValue());
}

bool onLogLevelChanged(void* /*context*/, std::string name) {
    logLevelEntry.setFromString(name);
    if (ZonLogger* logger = getLogger())
        logger->setLevel(logLevelEntry.getValue());
    return true;
}

bool logInfoIfAny(std::string text) {
    if (text.empty())
        return true;
    // The level functions keep a failing channel's exception to themselves: a line that the
    // channel could not write still counts as a failure here.
    ZonLogger* logger = getLogger();
    const unsigned long failedBefore = logger != nullptr ? logger->failedWrites() : 0;
    try {
        logInfo(std::move(text));
    } catch (...) {
        return false;
    }
    return logger == nullptr || logger->failedWrites() == failedBefore;
}

void finishLogConsole() {
    // Long enough for a console that is read to take the shutdown's lines.
    constexpr int consoleFinishMs = 500;
    if (ZonLogger* logger = getLogger())
        logger->finishConsole(consoleFinishMs);
}

std::string currentLogFilePath() {
    return currentLogFile;
}

} // namespace zon
