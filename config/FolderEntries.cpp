#include "config/FolderEntries.h"

#include "config/ConfigShellStringValue.h"
#include "config/PathForms.h"
#include "config/ZonBaseConfig.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <cstdio>

namespace zon {

ConfigShellPathValue* cnfPathEntry = nullptr;
ConfigShellPathValue* binPathEntry = nullptr;
ConfigShellPathValue* logPathEntry = nullptr;
ConfigShellPathValue* runPathEntry = nullptr;

namespace {

constexpr int folderFlags = configCarriedFlag200 | configCarriedFlag01;

std::string folderText(const ConfigShellPathValue* entry) {
    return entry != nullptr ? entry->valueText() : std::string();
}

// The folder text made absolute (against `base` when given, else the current folder), in the
// platform's form, with a trailing separator.
std::string absoluteFolder(const std::string& text, const std::string& base) {
    try {
        Poco::Path path(text);
        if (path.isRelative()) {
            if (base.empty())
                path.makeAbsolute();
            else
                path.makeAbsolute(Poco::Path(base));
        }
        return withTrailingSeparator(path.toString());
    } catch (const Poco::Exception&) {
        return withTrailingSeparator(text);
    }
}

// Without a configuration file the parent of the program folder (the program folder itself
// when it is a root); else the folder of the first file loaded.
std::string configurationFolderDefault() {
    if (!configFileLoaded || loadedConfigFiles().empty()) {
        Poco::Path program(applicationDir());
        program.makeDirectory();
        if (program.depth() > 0)
            program.popDirectory();
        return program.toString();
    }
    return Poco::Path(loadedConfigFiles().front()).parent().toString();
}

ConfigShellPathValue* makeFolderEntry(const std::string& name, const std::string& defaultText) {
    return new ConfigShellPathValue("Client.Paths." + name, defaultText, folderFlags, topic::OTHER);
}

} // namespace

std::string applicationDir() {
    if (appConfiguration() == nullptr)
        throw Poco::NotFoundException("application.dir");
    return appConfiguration()->getString("application.dir");
}

bool runsAsService() {
    if (appConfiguration() == nullptr)
        return false;
    return appConfiguration()->getBool("application.runAsService", false);
}

void ZonBaseConfig::initPaths() {
    const bool service = runsAsService();
    if (service) {
        const std::string folder = applicationDir();
        if (!changeDirectory(folder))
            std::fprintf(stderr, "ERROR: Can't change directory to %s.  %s\n", folder.c_str(),
                         systemErrorText(platform::lastWinError()).c_str());
    }

    cnfPathEntry = makeFolderEntry("CnfPath", configurationFolderDefault());
    cnfPathEntry->set(absoluteFolder(cnfPathEntry->valueText(), std::string()));

    binPathEntry = makeFolderEntry("BinPath", applicationDir());
    binPathEntry->set(withTrailingSeparator(binPathEntry->valueText()));

    logPathEntry = makeFolderEntry("LogPath", "${HOME}");
    logPathEntry->registerEntry(1);
    const std::string logFolder =
        absoluteFolder(logPathEntry->valueText(), cnfPathEntry->valueText());
    const bool exists = checkFileAttributes(logFolder, FileIsFolder) == FileCheckPassed;
    logPathEntry->set(exists ? logFolder : binPathEntry->valueText());

    runPathEntry = makeFolderEntry("RunPath", std::string("run") + Poco::Path::separator());
    runPathEntry->set(absoluteFolder(runPathEntry->valueText(), cnfPathEntry->valueText()));

    if (!service) {
        for (ConfigShellPathValue* entry : {cnfPathEntry, binPathEntry, runPathEntry}) {
            entry->markLoaded();
            entry->registerEntry(1);
        }
    }
}

std::string shellStringValue() {
    return folderText(logPathEntry);
}

void logPaths() {
    if (!configFileLoaded)
        logInfo("Started without configuration file");
    logTrace("Conf path : " + folderText(cnfPathEntry));
    logTrace("Bin path  : " + folderText(binPathEntry));
    logTrace("Run path  : " + folderText(runPathEntry));
    logTrace("Log path  : " + folderText(logPathEntry));
    logTrace("Current working directory: " + Poco::Path::current());
}

void resetFolderEntries() {
    for (ConfigShellPathValue** entry :
         {&cnfPathEntry, &binPathEntry, &logPathEntry, &runPathEntry}) {
        delete *entry;
        *entry = nullptr;
    }
}

} // namespace zon
