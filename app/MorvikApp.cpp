#include "app/MorvikApp.h"

#include "app/ExitCodes.h"
#include "app/MorvikAppConf.h"
#include "app/command/CommandMode.h"
#include "app/command/ServiceSwitches.h"
#include "app/command/VHServerEvent.h"
#include "app/daemon/DaemonStart.h"
#include "app/service/MorvikServiceControl.h"
#include "app/service/ServiceRegistration.h"
#include "app/service/ServiceSwitchRuns.h"
#include "common/virtualhere/VHProgramDir.h"
#include "common/virtualhere/VHServerEvents.h"
#include "common/virtualhere/VHSupport.h"
#include "config/XmlConfigFile.h"
#include "config/ZonBaseConfig.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/Version.h"

#include "platform/ServiceMarker.h"
#include "platform/Signals.h"
#include "platform/WinError.h"

#include <Poco/Path.h>
#include <Poco/Util/HelpFormatter.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionProcessor.h>
#include <Poco/Util/OptionSet.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace zon {

namespace {

constexpr const char* productConfigFileName = "velmora-client.xml";

Poco::Util::Option flagOption(const char* name, const char* shortName, const char* description) {
    return Poco::Util::Option(name, shortName, description).required(false).repeatable(false);
}

Poco::Util::Option argumentOption(const char* name, const char* shortName, const char* description,
                                  const char* argument) {
    return flagOption(name, shortName, description).argument(argument, true);
}

} // namespace

std::vector<std::string> protectEventArguments(const std::vector<std::string>& args,
                                               const OptionDeclaration& declareOptions) {
    // The words before the command go through an option processor of their own over the same
    // options, so that every form that the run's processor accepts (a prefix of a full name in
    // any case, "--name=value", "-xvalue", an argument in the next word) is read as it reads it.
    std::optional<Poco::Util::OptionSet> options;
    std::optional<Poco::Util::OptionProcessor> processor;
    std::size_t command = 1;
    for (; command < args.size(); ++command) {
        const std::string& word = args[command];
        if (!processor) {
            if (word.size() < 2 || word[0] != '-')
                break;
            declareOptions(options.emplace());
            processor.emplace(*options);
            processor->setUnixStyle(true);
        }
        std::string name;
        std::string value;
        try {
            if (!processor->process(word, name, value))
                break;
        } catch (const Poco::Exception&) {
            // The run's own processor refuses this word the same way, and the run ends there.
            return args;
        }
        // The processor ends option processing at "--" itself (a "--" that is an option's
        // argument comes back with that option's name).
        if (word == "--" && name.empty())
            return args;
    }
    // The first positional word is the command; after an event name nothing is an option ("--"
    // itself is consumed by the processor).
    if (command >= args.size() || !isVHServerEvent(args[command]))
        return args;
    const auto at = args.begin() + static_cast<std::ptrdiff_t>(command);
    std::vector<std::string> result;
    result.reserve(args.size() + 1);
    result.insert(result.end(), args.begin(), at);
    result.push_back("--");
    result.insert(result.end(), at, args.end());
    return result;
}

int MorvikApp::runProcess(const std::vector<std::string>& args) {
    const OptionDeclaration declared = [this](Poco::Util::OptionSet& options) {
        defineOptions(options);
    };
#if defined(POCO_OS_FAMILY_WINDOWS)
    // The same option forms as on every host ("--name=value", "-n value"), so that an event
    // argument after "--" is never read as an option. POCO's Windows runner registers and
    // unregisters the service, or hands the process to the service dispatcher when the service
    // control manager started it (which sets application.runAsService).
    setUnixOptions(true);
    const int code = ServerApplication::run(protectEventArguments(args, declared));
    // Registering and unregistering end without initialize; 78 is POCO's answer when it threw.
    return code == EXIT_CONFIG && !initialized ? EXIT_SOFTWARE : code;
#else
    try {
        init(protectEventArguments(args, declared));
    } catch (const Poco::Exception& e) {
        logger().log(e);
        return EXIT_SOFTWARE;
    }
    if (serviceAction != ServiceAction::None) {
        try {
            if (serviceAction == ServiceAction::Register)
                registerService();
            else
                unregisterService();
        } catch (const Poco::Exception& e) {
            logger().log(e);
            return EXIT_SOFTWARE;
        }
        return 0;
    }
    if (platform::startedByServiceManager())
        config().setBool("application.runAsService", true);
    const int code = run();
    // POCO on this host answers 78 when initialize throws; such a run ends with EXIT_SOFTWARE.
    return initialized ? code : EXIT_SOFTWARE;
#endif
}

std::string MorvikApp::appName() {
    return morvikProgramName;
}

void MorvikApp::defineOptions(Poco::Util::OptionSet& options) {
#if defined(POCO_OS_FAMILY_WINDOWS)
    // POCO's Windows server application declares the service-manager options and acts on them.
    ServerApplication::defineOptions(options);
#else
    Poco::Util::Application::defineOptions(options);
#endif
    defineProgramOptions(options);
}

void defineProgramOptions(Poco::Util::OptionSet& options) {
#if !defined(POCO_OS_FAMILY_WINDOWS)
    // The service-manager options of the Windows server application.
    options.addOption(flagOption("registerService", "", "Register the application as a service."));
    options.addOption(
        flagOption("unregisterService", "", "Unregister the application as a service."));
    options.addOption(argumentOption(
        "displayName", "", "Specify a display name for the service (only with /registerService).",
        "name"));
    options.addOption(argumentOption(
        "description", "", "Specify a description for the service (only with /registerService).",
        "text"));
    options.addOption(argumentOption(
        "startup", "", "Specify the startup mode for the service (only with /registerService).",
        "automatic|manual"));
#endif

    options.addOption(
        flagOption("help", "h", "Display help information on command line arguments"));
    options.addOption(argumentOption("logLevel", "l",
                                     "Set the log level (ex: trace, debug, verbose, information, "
                                     "notice, warning, error, critical, none)",
                                     "level"));
    options.addOption(argumentOption("logFile", "f", "Set the log file name", "filename"));
    options.addOption(flagOption("startService", "s", "Start service process"));
    options.addOption(flagOption("stopService", "x", "Stop service process"));
    options.addOption(flagOption("runService", "r", "Run as service/daemon process"));
}

void MorvikApp::handleOption(const std::string& name, const std::string& value) {
    Poco::Util::Application::handleOption(name, value);
    if (name == "help") {
        helpRequested = true;
    } else if (name == "runService") {
        daemonMode = true;
    } else if (name == "startService") {
        startServiceRequested = true;
        markServiceSwitchRun();
    } else if (name == "stopService") {
        stopServiceRequested = true;
        markServiceSwitchRun();
    } else if (name == "logLevel") {
        logLevelText = value;
        logLevelSet = true;
    } else if (name == "logFile") {
        logFilePath = value;
    } else if (name == "registerService") {
        serviceAction = ServiceAction::Register;
    } else if (name == "unregisterService") {
        serviceAction = ServiceAction::Unregister;
    } else if (name == "displayName") {
        serviceDisplayName = value;
    } else if (name == "description") {
        serviceDescription = value;
    } else if (name == "startup") {
        serviceStartup = serviceStartupMode(value);
    }
}

// The service runs the program itself, by its full path, without arguments.
void MorvikApp::registerService() {
    const std::string name = config().getString("application.baseName");
    const std::string path = "\"" + config().getString("application.path") + "\"";
    registerHostService(name, path, serviceDisplayName, serviceStartup, serviceDescription);
    logger().information("The application has been successfully registered as a service.");
}

void MorvikApp::unregisterService() {
    unregisterHostService(config().getString("application.baseName"));
    logger().information("The service has been successfully unregistered.");
}

void MorvikApp::displayHelp() {
    const std::string command = config().getString("application.baseName", morvikProgramName);
    std::cout << command << " (x64), version " << getVersion() << "\n\n";
    Poco::Util::HelpFormatter formatter(options());
    formatter.setCommand(command);
    // The same option forms on every host; the indent follows the forms.
    formatter.setUnixStyle(true);
    formatter.setAutoIndent();
    formatter.setUsage("[OPTIONS]");
    formatter.setWidth(120);
    formatter.format(std::cout);
}

void MorvikApp::loadProductConfiguration() {
    loadConfiguration(0);

    const std::string programDir = config().getString("application.dir");
    const std::string separator(1, Poco::Path::separator());
    std::string installed = programDir + separator + ".." + separator + productConfigFileName;
    if (checkFileAttributes(installed, FileIsRegular) != FileCheckPassed)
        installed = programDir + separator + productConfigFileName;
    if (checkFileAttributes(installed, FileIsRegular) != FileCheckPassed) {
        topicWarning(topic::VH, "Can't find client configuration file " + installed);
        noteConfigFile(installed, false);
    } else {
        topicDebug(topic::VH, "Loading client configuration file " + installed);
        loadXmlConfigFile(config(), installed, 0);
        noteConfigFile(installed, true);
        configFileLoaded = true;
    }

    // Without a home folder (HOME empty) the path is relative: it would name a file in whatever
    // folder the caller started us from, so there is no home file then.
    const std::string home = configFilePath(productConfigFileName);
    if (Poco::Path(home).isAbsolute() &&
        checkFileAttributes(home, FileIsRegular) == FileCheckPassed) {
        loadXmlConfigFile(config(), home, 0);
        noteConfigFile(home, true);
        configFileLoaded = true;
    } else {
        noteConfigFile(home, false);
    }

    getAppConf(&config());
    ZonBaseConfig::initPaths();
}

void MorvikApp::initialize(Poco::Util::Application& self) {
    loadProductConfiguration();
    Poco::Util::Application::initialize(self);
    vhProgramDir = config().getString("application.dir", "");
    initialized = true;
}

void MorvikApp::uninitialize() {
    Poco::Util::Application::uninitialize();
}

int MorvikApp::main(const std::vector<std::string>& args) {
    if (helpRequested) {
        displayHelp();
        return 0;
    }
    if (!startServiceRequested && !stopServiceRequested) {
        if (!daemonMode)
            daemonMode = args.empty();
        if (config().getBool("application.runAsService", false))
            daemonMode = true;
    }
    const std::string programDir = config().getString("application.dir", "");
    if (!changeDirectory(programDir)) {
        logCritical("Can't change current directory to " + programDir + ", err " +
                    systemErrorText(platform::lastWinError()));
        return 0;
    }
    logLevelSet = true;
    logLevelText = "debug";
    if (daemonMode)
        return runDaemon();
    return runClient(args);
}

int MorvikApp::runDaemon() {
    // A Ctrl-C while the daemon starts ends it through its shutdown, once it waits; a console's
    // close waits for the shutdown, so that the server is stopped before the system ends the
    // process.
    platform::takeConsoleControls(&Poco::Util::ServerApplication::terminate);
    DaemonSettings settings;
    settings.programDir = config().getString("application.dir", "");
    settings.logFilePath = logFilePath;
    if (logLevelSet)
        settings.logLevel = logLevelText;
    // The host's wait also takes a terminal's hang-up; on Windows it waits for the framework's
    // termination request.
    settings.waitForTermination = [] { platform::waitForTermination(); };
    return runDaemonStart(settings);
}

int MorvikApp::runClient(const std::vector<std::string>& args) {
    // The switches come before any command or event, and stopping wins. A failure ends the run
    // with exitServiceSwitchFailed, so that an installer can tell.
    if (stopServiceRequested)
        std::exit(stopDaemon() ? 0 : exitServiceSwitchFailed);
    if (startServiceRequested)
        std::exit(startDaemon() ? 0 : exitServiceSwitchFailed);
    if (const VHEventEntry* event = args.empty() ? nullptr : findVHServerEvent(args[0]))
        return handleVHServerEvent(*event, args);
    // The commands run with the support started as the daemon starts it; a disabled integration
    // does not stop them.
    VHSupport::init(VHSupport::VHServerMode, config().getString("application.dir", ""));
    if (!VHSupport::vhEnabled)
        logWarning("VHSupport is disabled");
    return runCommand(args);
}

bool MorvikApp::stopDaemon() {
    if (stopRunningInstances()) {
        topicDebug(topic::VH, "Stopped " + appName() + " daemon");
        return true;
    }
    topicCritical(topic::VH, "Can't stop " + appName() + " daemon");
    return false;
}

bool MorvikApp::startDaemon() {
    if (startMorvikService()) {
        topicDebug(topic::VH, "Started " + appName() + " daemon");
        return true;
    }
    topicCritical(topic::VH, "Can't start " + appName() + " daemon");
    return false;
}

int MorvikApp::handleVHServerEvent(const VHEventEntry& event,
                                   const std::vector<std::string>& args) {
    const int code = forwardVHServerEvent(event, args);
    std::exit(code);
}

} // namespace zon
