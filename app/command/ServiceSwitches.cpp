/*
 * Logs the stop attempt and asks the service control to stop the daemon's service, passing options
 * that count a service that is not installed as stopped.
 */
#include "app/command/ServiceSwitches.h"

#include "app/service/MorvikServiceControl.h"
#include "runtime/LogTopics.h"
#include "runtime/Version.h"

#include <string>

namespace zon {

namespace {

constexpr const char unitPrefix[] = "MorvikApp";

} // namespace

bool stopRunningInstances() {
    topicDebug(topic::VH,
               std::string(unitPrefix) + ": Stopping any " + morvikProgramName + " processes");
    return stopServiceOfRunningMorvik(
        {unitPrefix, /*notRunningLine=*/false, /*notInstalledIsStopped=*/true, "err"});
}

} // namespace zon
