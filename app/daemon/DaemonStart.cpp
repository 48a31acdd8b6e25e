#include "app/daemon/DaemonStart.h"

#include "app/ExitCodes.h"
#include "app/daemon/DaemonLog.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/MorvikDaemonThd.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkServer.h"
#include "common/virtualhere/VHErrorTexts.h"
#include "common/virtualhere/VHServerConfig.h"
#include "common/virtualhere/VHServerControl.h"
#include "common/virtualhere/VHSupport.h"
#include "config/ZonBaseConfig.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/Version.h"
#include "runtime/ZonProcess.h"

#include "platform/FileSystem.h"
#include "platform/Signals.h"

#include <Poco/Util/Application.h>

namespace zon {

namespace {

// The fatal record of a failed start-up step: the support's last error code (or `fallback`
// when the step left none) with the table's text.
void fatalRecord(int fallback) {
    const int code = VHSupport::vhLastErrorCode();
    addStatusRecord(StatusFatal, code != 0 ? code : fallback, "");
}

// Brings up the VirtualHere side in server mode: the support, the checks, and a freshly
// configured server in place of a running one. Answers the start-up status; each failure has
// pushed its fatal record.
int startVirtualHere(const std::string& programDir) {
    const std::string prefix = morvikProgramName;
    VHSupport::init(VHSupport::VHServerMode, programDir);
    if (!VHSupport::vhEnabled) {
        logFatal("VHSupport is disabled !!");
        const VHSupport::VHLastError error = VHSupport::vhLastError();
        addStatusRecord(StatusFatal, error.code, error.text);
        return StartupVHDisabled;
    }
    if (!isElevated()) {
        logFatal(prefix + ": Need administrative privileges, exiting ...");
        addStatusRecord(StatusFatal, VHErrorNotElevated, "");
        return StartupNotElevated;
    }
    if (VHSupport::isVHServerRunning()) {
        logDebugThroughLogger("Restarting VirtualHere server:");
        logDebugThroughLogger("Stopping VirtualHere server");
        if (!VHSupport::stopVHServer()) {
            logFatal(prefix + ": Can't stop server, err " + VHSupport::vhLastErrorText());
            fatalRecord(VHErrorCantStopServer);
            return StartupVHNotStopped;
        }
    } else {
        logDebugThroughLogger("Starting VirtualHere server");
    }
    if (!VHSupport::createVHServerConfig()) {
        logFatal(prefix + ": Can't create server config file: '" + VHSupport::vhLastErrorText() +
                 "'");
        fatalRecord(VHErrorCantCreateServerConfig);
        return StartupConfigMissing;
    }
    if (!VHSupport::startVHServer()) {
        logFatal(prefix + ": Can't start server, err " + VHSupport::vhLastErrorText());
        fatalRecord(VHErrorCantStartServer);
        return StartupVHNotStarted;
    }
    return StartupOk;
}

int runDaemon(const DaemonSettings& settings) {
    // A termination request that comes while the daemon starts waits for the termination wait.
    platform::blockTerminationSignals();
    const std::string banner = std::string(morvikProgramName) + " " + getVersion() +
                               " (daemon), started with PID " +
                               std::to_string(platform::currentProcessId());
    std::string logFilePath = settings.logFilePath;
    if (logFilePath.empty())
        logFilePath = settings.programDir + "morvik-daemon.log";
    if (!initLogFile(banner, logFilePath))
        return Poco::Util::Application::EXIT_IOERR;
    VHSupport::setMessagePrefix(morvikProgramName);
    if (!settings.logLevel.empty())
        setLogLevel(settings.logLevel, false);
    reportConfigFiles();
    // The port decides whether this daemon may run at all: a daemon that cannot bind or listen
    // on it (most often because another daemon holds it, whose server must be neither stopped
    // nor replaced) touches no server.
    if (!VHInitServer()) {
        logFatal("Can't open listen port, exiting ...");
        return Poco::Util::Application::EXIT_TEMPFAIL;
    }

    // A failed start still serves the link, so that the product's client learns of it.
    startupStatus = startVirtualHere(settings.programDir);
    ZonStartableThread<MorvikDaemonThd> daemon;
    daemon.start(-1);

    settings.waitForTermination();

    logDebugThroughLogger("Shutting down daemon thread");
    daemon.requestStop();
    logDebugThroughLogger("Shutting down udb server");
    VHSupport::stopVHServer();
    logDebugThroughLogger("Done shutting down daemon thread");
    daemon.stop(true, false);
    logDebugThroughLogger("Done shutting down");
    return 0;
}

} // namespace

int runDaemonStart(const DaemonSettings& settings) {
    const int code = runDaemon(settings);
    finishLogConsole();
    // A console's close that waits for the shutdown may let the system end the process now.
    platform::reportShutdownDone();
    return code;
}

} // namespace zon
