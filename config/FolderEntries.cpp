/*
 * Gives read access to the four folder entries and to two application properties, with fallbacks
 * so that callers can run before the base configuration or the folder entries exist. Folder texts
 * go through a helper that yields an empty string for a null entry. logPaths writes all four of
 * them to the log, along with the current working directory.
 */
#include "config/FolderEntries.h"

#include "config/ConfigShellStringValue.h"
#include "config/ZonBaseConfig.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

// These stay null until ZonBaseConfig::initPaths assigns them, which is why each reader in this
// file goes through folderText.
ConfigShellPathValue* cnfPathEntry = nullptr;
ConfigShellPathValue* binPathEntry = nullptr;
ConfigShellPathValue* logPathEntry = nullptr;
ConfigShellPathValue* runPathEntry = nullptr;

namespace {

// An empty text for a null entry lets shellStringValue and logPaths run before initPaths without a
// null check at each call.
std::string folderText(const ConfigShellPathValue* entry) {
    return entry != nullptr ? entry->valueText() : std::string();
}

} // namespace

std::string applicationDir() {
    // Unlike runsAsService, which falls back to false, this throws when there is no configuration
    // rather than returning an empty folder.
    if (appConfiguration() == nullptr)
        throw Poco::NotFoundException("application.dir");
    return appConfiguration()->getString("application.dir");
}

bool runsAsService() {
    if (appConfiguration() == nullptr)
        return false;
    return appConfiguration()->getBool("application.runAsService", false);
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

} // namespace zon
