#include "config/ZonBaseConfig.h"

#include "config/EntryRegistry.h"
#include "config/FolderEntries.h"
#include "runtime/LogTopics.h"

#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

ZonBaseConfig* ZonBaseConfig::instance = nullptr;
bool configFileLoaded = false;

namespace {

std::vector<std::string>& loadedFiles() {
    static std::vector<std::string> files;
    return files;
}

std::vector<std::string>& missingFiles() {
    static std::vector<std::string> files;
    return files;
}

} // namespace

Poco::Util::AbstractConfiguration* appConfiguration() {
    return ZonBaseConfig::instance != nullptr ? ZonBaseConfig::instance->configuration : nullptr;
}

bool hasConfigKey(const std::string& key) {
    if (appConfiguration() == nullptr)
        return false;
    return appConfiguration()->hasProperty(key);
}

const std::string& osSelector() {
    static const std::string selector = std::string("[@OS=") + "Windows" + "]";
    return selector;
}

std::string configFilePath(const std::string& fileName) {
    const std::string name = fileName.empty() ? "velmora-client.xml" : fileName;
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

void resetConfigState() {
    resetEntryRegistry();
    resetFolderEntries();
    loadedFiles().clear();
    missingFiles().clear();
    configFileLoaded = false;
    ZonBaseConfig::instance = nullptr;
}

} // namespace zon
