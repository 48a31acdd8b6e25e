/*
 * Builds one configuration object on the first call and installs it as the base instance; later
 * calls ignore their argument and answer that same object.
 */
#include "app/MorvikAppConf.h"

namespace zon {

MorvikAppConf* getAppConf(Poco::Util::AbstractConfiguration* configuration) {
    static MorvikAppConf* appConf = nullptr;
    if (appConf == nullptr) {
        appConf = new MorvikAppConf(configuration);
        ZonBaseConfig::instance = appConf;
    }
    return appConf;
}

} // namespace zon
