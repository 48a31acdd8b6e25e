// The application's configuration object over POCO's layered configuration.
#pragma once

#include "config/ZonBaseConfig.h"

namespace Poco::Util {
class AbstractConfiguration;
}

namespace zon {

class MorvikAppConf : public ZonBaseConfig {
public:
    explicit MorvikAppConf(Poco::Util::AbstractConfiguration* configuration)
        : ZonBaseConfig(configuration) {}
};

// Makes the one configuration object on first use and installs it as the base instance.
MorvikAppConf* getAppConf(Poco::Util::AbstractConfiguration* configuration);

} // namespace zon
