#include "app/command/ServiceSwitches.h"

#include "app/service/MorvikServiceControl.h"
#include "runtime/LogTopics.h"
#include "runtime/Version.h"

#include <string>

namespace zon {

namespace {

constexpr const char unitPrefix[] = "MorvikApp: ";

} // namespace

bool stopRunningInstances() {
    const std::string name = morvikProgramName;
    topicDebug(topic::VH, unitPrefix + std::string("Stopping any ") + name + " processes");
    if (!isMorvikRunning(false))
        return true;
    std::string errorText;
    if (!MorvikService.isInstalled(errorText))
        return true;
    if (MorvikService.stop(errorText)) {
        topicDebug(topic::VH, unitPrefix + std::string("Stopped ") + name + " service");
        return true;
    }
    topicError(topic::VH,
               unitPrefix + std::string("Can't stop ") + name + " service, err " + errorText);
    return false;
}

} // namespace zon
