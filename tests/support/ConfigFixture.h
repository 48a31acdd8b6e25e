// Points the one configuration object at a fixture built from XML text, the way the
// application builds its own: writable application properties, the system properties, and
// every XML layer at priority 0 (a layer added later wins, as the file loaded later does); and
// the reset of the configuration's process-wide state that it ends with.
#pragma once

#include "config/ConfigShellStringValue.h"
#include "config/EntryRegistry.h"
#include "config/FolderEntries.h"
#include "config/ZonBaseConfig.h"

#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/SystemConfiguration.h>
#include <Poco/Util/XMLConfiguration.h>

#include <sstream>
#include <string>

namespace testsupport {

// Forgets the instance, the registry, the remembered values, the file record and the folder
// entries (which it frees). Global entries keep their state.
inline void resetConfigState() {
    zon::resetEntryRegistry();
    for (zon::ConfigShellPathValue** entry :
         {&zon::cnfPathEntry, &zon::binPathEntry, &zon::logPathEntry, &zon::runPathEntry}) {
        delete *entry;
        *entry = nullptr;
    }
    zon::resetConfigFileRecord();
    zon::configFileLoaded = false;
    zon::ZonBaseConfig::instance = nullptr;
}

class ConfigFixture {
public:
    explicit ConfigFixture(const std::string& xml = "<config/>") {
        layers_->add(Poco::Util::AbstractConfiguration::Ptr(properties_), -100, true);
        layers_->add(new Poco::Util::SystemConfiguration, 100);
        addXml(xml);
        zon::ZonBaseConfig::instance = &base_;
    }
    ~ConfigFixture() { resetConfigState(); }
    ConfigFixture(const ConfigFixture&) = delete;
    ConfigFixture& operator=(const ConfigFixture&) = delete;

    // Adds one more file's worth of XML at priority 0.
    void addXml(const std::string& xml) {
        std::istringstream in(xml);
        layers_->add(new Poco::Util::XMLConfiguration(in), 0);
    }
    // Sets an application property such as "application.dir".
    void set(const std::string& key, const std::string& value) {
        properties_->setString(key, value);
    }
    Poco::Util::LayeredConfiguration& configuration() { return *layers_; }

private:
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layers_{new Poco::Util::LayeredConfiguration};
    Poco::AutoPtr<Poco::Util::MapConfiguration> properties_{new Poco::Util::MapConfiguration};
    zon::ZonBaseConfig base_{layers_.get()};
};

} // namespace testsupport
