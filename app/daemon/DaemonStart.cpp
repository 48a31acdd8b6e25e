#include "app/daemon/DaemonStart.h"

#include "app/daemon/DaemonLog.h"
#include "config/ZonBaseConfig.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/Version.h"

#include "platform/FileSystem.h"
#include "platform/Signals.h"

namespace zon {

namespace {
constexpr int exitLogNotOpened = 74;
}

int runDaemonStart(const DaemonSettings& settings) {
    // A termination request that comes while the daemon starts waits for the termination wait.
    platform::blockTerminationSignals();
    const std::string banner = std::string(morvikProgramName) + " " + getVersion() +
                               " (daemon), started with PID " +
                               std::to_string(platform::currentProcessId());
    std::string logFilePath = settings.logFilePath;
    if (logFilePath.empty())
        logFilePath = settings.programDir + "morvik-daemon.log";
    if (!initLogFile(banner, logFilePath))
        return exitLogNotOpened;
    if (!settings.logLevel.empty())
        setLogLevel(settings.logLevel, false);
    reportConfigFiles();

    settings.waitForTermination();

    if (isDebugEnabled(getLogger()))
        logDebug("Done shutting down");
    return 0;
}

} // namespace zon
