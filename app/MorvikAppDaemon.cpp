// Daemon mode: opens the log, reports the configuration, and runs until the termination request.
#include "app/MorvikApp.h"

#include "config/ZonBaseConfig.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogFile.h"

#include "platform/FileSystem.h"
#include "platform/Signals.h"

namespace zon {

namespace {
constexpr int exitLogNotOpened = 74;
}

int MorvikApp::runDaemon() {
    // A termination request that comes while the daemon starts waits for the termination wait.
    platform::blockTerminationSignals();
    const std::string banner = appName() + " " + getVersion() + " (daemon), started with PID " +
                               std::to_string(platform::currentProcessId());
    if (logFilePath.empty())
        logFilePath = config().getString("application.dir", "") + "morvik-daemon.log";
    if (!initLogFile(banner, logFilePath))
        return exitLogNotOpened;
    if (logLevelSet)
        setLogLevel(logLevelText, false);
    reportConfigFiles();

    waitForTerminationRequest();

    if (isDebugEnabled(getLogger()))
        logDebug("Done shutting down");
    return 0;
}

} // namespace zon
