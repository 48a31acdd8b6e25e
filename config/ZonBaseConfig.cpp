/*
 * Holds the pointer to the process's configuration, keeps the record of configuration files loaded
 * or missing, and builds the four folder entries. initPaths needs `instance` to be set and the
 * files to be loaded first, because it reads application properties through appConfiguration. It
 * assigns the configuration folder first, since the log and run folders are resolved against that
 * folder's text. The two file lists are function-local statics. noteConfigFile fills them,
 * loadedConfigFiles and missingConfigFiles expose them, reportConfigFiles logs them, and
 * resetConfigFileRecord empties them.
 */
#include "config/ZonBaseConfig.h"

#include "config/ConfigShellStringValue.h"
#include "config/EntryRegistry.h"
#include "config/FolderEntries.h"
#include "config/PathForms.h"
#include "platform/WinError.h"
#include "runtime/FileUtils.h"
#include "runtime/LogTopics.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <cstdio>

namespace zon {

ZonBaseConfig* ZonBaseConfig::instance = nullptr;
bool configFileLoaded = false;

namespace {

constexpr int folderFlags = configCarriedFlag200 | configCarriedFlag01;

// A function-local static is constructed on first use, so noteConfigFile works even when it is
// called during another file's static initialization.
std::vector<std::string>& loadedFiles() {
    static std::vector<std::string> files;
    return files;
}

std::vector<std::string>& missingFiles() {
    static std::vector<std::string> files;
    return files;
}

// The folder text made absolute (against `base` when given, else the current folder), in the
// platform's form, with a trailing separator.
std::string absoluteFolder(const std::string& text, const std::string& base) {
    // If POCO throws, the text is kept as it is and only given a trailing separator.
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
    // Example: the program folder "/opt/app/bin/" has depth 3 and gives "/opt/app/". A root such
    // as "/" has depth 0 and is returned as it is.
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

void ZonBaseConfig::initPaths() {
    const bool service = runsAsService();
    if (service) {
        const std::string folder = applicationDir();
        // In service mode the program folder becomes the current folder before any folder is
        // derived, so that a relative configuration folder resolves against it. If the change
        // fails, the error goes to stderr and set-up goes on.
        if (!changeDirectory(folder))
            std::fprintf(stderr, "ERROR: Can't change directory to %s.  %s\n", folder.c_str(),
                         systemErrorText(platform::lastWinError()).c_str());
    }

    cnfPathEntry = makeFolderEntry("CnfPath", configurationFolderDefault());
    // The entry's current text is made absolute against the current folder, since no base is
    // passed.
    cnfPathEntry->set(absoluteFolder(cnfPathEntry->valueText(), std::string()));

    binPathEntry = makeFolderEntry("BinPath", applicationDir());
    binPathEntry->set(withTrailingSeparator(binPathEntry->valueText()));

    logPathEntry = makeFolderEntry("LogPath", "${HOME}");
    // The log entry is registered in both modes, but the other three only outside service mode.
    logPathEntry->registerEntry(1);
    const std::string logFolder =
        absoluteFolder(logPathEntry->valueText(), cnfPathEntry->valueText());
    // If the resolved log folder is not an existing folder, the program folder is used instead.
    const bool exists = checkFileAttributes(logFolder, FileIsFolder) == FileCheckPassed;
    logPathEntry->set(exists ? logFolder : binPathEntry->valueText());

    // The relative default "run/" resolves under the configuration folder. For example, a
    // configuration folder of "/etc/x/" gives "/etc/x/run/".
    runPathEntry = makeFolderEntry("RunPath", std::string("run") + Poco::Path::separator());
    runPathEntry->set(absoluteFolder(runPathEntry->valueText(), cnfPathEntry->valueText()));

    // In service mode the configuration, program and run entries are neither marked loaded nor
    // registered.
    if (!service) {
        for (ConfigShellPathValue* entry : {cnfPathEntry, binPathEntry, runPathEntry}) {
            entry->markLoaded();
            entry->registerEntry(1);
        }
    }
}

Poco::Util::AbstractConfiguration* appConfiguration() {
    return ZonBaseConfig::instance != nullptr ? ZonBaseConfig::instance->configuration : nullptr;
}

bool hasConfigKey(const std::string& key) {
    if (appConfiguration() == nullptr)
        return false;
    return appConfiguration()->hasProperty(key);
}

const std::string& osSelector() {
    // The selector text is built once, on the first call.
    static const std::string selector = std::string("[@OS=") + "Windows" + "]";
    return selector;
}

std::string configFilePath(const std::string& fileName) {
    const std::string name = fileName.empty() ? "velmora-client.xml" : fileName;
    // Only the file-name part is kept, and POCO's home folder already ends in the separator. For
    // example, "sub/a.xml" becomes the home folder followed by "a.xml".
    return Poco::Path::home() + Poco::Path(name).getFileName();
}

void noteConfigFile(const std::string& path, bool loaded) {
    (loaded ? loadedFiles() : missingFiles()).push_back(path);
}

const std::vector<std::string>& loadedConfigFiles() {
    return loadedFiles();
}

const std::vector<std::string>& missingConfigFiles() {
    return missingFiles();
}

void reportConfigFiles() {
    // When some file loaded, the missing ones are logged at trace level. Without any loaded file,
    // they are logged at debug level after the "Started without config file" line.
    if (!loadedFiles().empty()) {
        for (const auto& path : loadedFiles())
            topicDebug(topic::CONF, "Config file loaded: '" + path + "'");
        for (const auto& path : missingFiles())
            topicTrace(topic::CONF, "Config file not found '" + path + "'");
        return;
    }
    topicDebug(topic::CONF, "Started without config file");
    for (const auto& path : missingFiles())
        topicDebug(topic::CONF, "Config file not found '" + path + "'");
}

void resetConfigFileRecord() {
    loadedFiles().clear();
    missingFiles().clear();
}

} // namespace zon
