// The application: options, configuration loading and the choice between daemon and command mode.
#pragma once

#include <Poco/Util/ServerApplication.h>

#include <functional>
#include <string>
#include <vector>

namespace zon {

struct VHEventEntry;

class MorvikApp : public Poco::Util::ServerApplication {
public:
    MorvikApp() = default;
    ~MorvikApp() override = default;

    // The process runner: options, then initialize, main and uninitialize. EXIT_SOFTWARE for an
    // undeclared option, a missing option argument or an exception that escapes.
    int runProcess(const std::vector<std::string>& args);

    static std::string appName();

    // Daemon mode, command mode, and the run of one VirtualHere server event, `event` being the
    // one that element 0 names (it ends the process with the forwarder's exit code).
    int runDaemon();
    int runClient(const std::vector<std::string>& args);
    int handleVHServerEvent(const VHEventEntry& event, const std::vector<std::string>& args);

    // The service switches: stop, respectively start, the daemon's service; false on failure.
    bool stopDaemon();
    bool startDaemon();

protected:
    void initialize(Poco::Util::Application& self) override;
    void uninitialize() override;
    void defineOptions(Poco::Util::OptionSet& options) override;
    void handleOption(const std::string& name, const std::string& value) override;
    int main(const std::vector<std::string>& args) override;

private:
    void displayHelp();
    void loadProductConfiguration();

    bool helpRequested = false;
    bool startServiceRequested = false;
    bool stopServiceRequested = false;
    bool daemonMode = false;
    std::string logLevelText = "information";
    bool logLevelSet = false;
    std::string logFilePath;
    void registerService();
    void unregisterService();

    // The service-manager options that the host's runner acts on; the last of registerService
    // and unregisterService wins, as with POCO's runner.
    enum class ServiceAction { None, Register, Unregister };
    ServiceAction serviceAction = ServiceAction::None;
    std::string serviceDisplayName;
    std::string serviceDescription;
    std::string serviceStartup;
    // Set once initialize has run to its end.
    bool initialized = false;
};

// Declares the program's options beside those of POCO's server application: on Windows that
// declares the service-manager options itself, on other hosts they are declared here.
void defineProgramOptions(Poco::Util::OptionSet& options);

// Declares a set of options into the given set.
using OptionDeclaration = std::function<void(Poco::Util::OptionSet&)>;

// Arguments as the option processor must see them, given the declared options: when the command
// (the first positional word) is an event name, everything after it is positional, even when it
// begins with "-". The words before the command are read as POCO's option processor reads them
// (abbreviated names, "--name=value", "-xvalue", an argument in the next word). The options are
// declared only when a word before the command is an option, so the command line of a server
// event (no option) costs no declaration.
std::vector<std::string> protectEventArguments(const std::vector<std::string>& args,
                                               const OptionDeclaration& declareOptions);

} // namespace zon
