// The base configuration: the one object through which entries reach the application's POCO
// configuration, the record of the configuration files loaded or missing, and the small
// look-ups that reads use.
#pragma once

#include <string>
#include <vector>

namespace Poco::Util {
class AbstractConfiguration;
}

namespace zon {

class ZonBaseConfig {
public:
    // Does not take ownership of the configuration.
    explicit ZonBaseConfig(Poco::Util::AbstractConfiguration* configuration)
        : configuration(configuration) {}
    virtual ~ZonBaseConfig() = default;
    ZonBaseConfig(const ZonBaseConfig&) = delete;
    ZonBaseConfig& operator=(const ZonBaseConfig&) = delete;

    // Makes the four folder entries (configuration, program, log and run folder) after the
    // configuration files are loaded and `instance` exists.
    static void initPaths();

    Poco::Util::AbstractConfiguration* configuration;

    // The one configuration object of the process; null until the application installs it.
    static ZonBaseConfig* instance;
};

// Set by the application each time it loads a velmora-client.xml.
extern bool configFileLoaded;

// The application's configuration through which everything reads, or null before it exists.
Poco::Util::AbstractConfiguration* appConfiguration();

// False while there is no instance; else whether the configuration holds the key.
bool hasConfigKey(const std::string& key);

// "[@OS=Windows]": the selector of the value written for this operating system.
const std::string& osSelector();

// The home folder followed by the file-name part of `fileName` ("velmora-client.xml" when
// empty).
std::string configFilePath(const std::string& fileName);

// Records a configuration file as loaded or as not found.
void noteConfigFile(const std::string& path, bool loaded);
const std::vector<std::string>& loadedConfigFiles();
const std::vector<std::string>& missingConfigFiles();

// Logs the files loaded and missing (once, when the daemon starts).
void reportConfigFiles();

// Test seam: forgets the files recorded as loaded and as missing.
void resetConfigFileRecord();

} // namespace zon
