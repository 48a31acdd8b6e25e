// The service manager's "net" command, for a caller who is not elevated:
//   net start NAME    starts the service NAME and waits until it runs
//   net stop NAME     stops it and waits until it has stopped
// Both act on the host's service database (platform/host/service/). Exit code 0 on success, 2 when
// the service could not be started or stopped (the reason on standard error), 1 for a command
// line that is neither form.
#include "platform/WinError.h"
#include "platform/service/ServiceManager.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace platform;

constexpr int exitDone = 0;
constexpr int exitSyntax = 1;
constexpr int exitFailed = 2;
constexpr int pollMs = 250;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int systemError(std::uint32_t code) {
    std::string text;
    if (!winErrorMessage(code, text))
        text.clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::cerr << "System error " << code << " has occurred.\n\n" << text << "\n\n";
    return exitFailed;
}

int helpMessage(const std::string& text, int number) {
    std::cerr << text << "\n\nMore help is available by typing NET HELPMSG " << number << ".\n\n";
    return exitFailed;
}

int syntax() {
    std::cerr << "The syntax of this command is:\n\nNET START service\nNET STOP service\n";
    return exitSyntax;
}

// Polls the status while it is `pending`, until the check point stops growing for longer than
// the wait hint; answers the state it ended in.
std::uint32_t waitWhile(ServiceHandle service, std::uint32_t pending) {
    ServiceStatusProcess status;
    if (!queryServiceStatus(service, status))
        return 0;
    auto noted = std::chrono::steady_clock::now();
    std::uint32_t checkPoint = status.checkPoint;
    while (status.currentState == pending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        if (!queryServiceStatus(service, status))
            return 0;
        const auto now = std::chrono::steady_clock::now();
        if (status.checkPoint > checkPoint) {
            checkPoint = status.checkPoint;
            noted = now;
        } else if (now - noted > std::chrono::milliseconds(status.waitHint)) {
            break;
        }
    }
    return status.currentState;
}

int run(const std::string& verb, const std::string& name) {
    ScopedServiceHandle manager(openServiceManager(SC_MANAGER_CONNECT_ACCESS));
    if (!manager)
        return systemError(lastWinError());
    const bool starting = verb == "start";
    const std::uint32_t access = SERVICE_QUERY_STATUS_ACCESS | SERVICE_QUERY_CONFIG_ACCESS |
                                 (starting ? SERVICE_START_ACCESS : SERVICE_STOP_ACCESS);
    ScopedServiceHandle service(openService(manager.get(), name, access));
    if (!service) {
        const std::uint32_t code = lastWinError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST_CODE || code == ERROR_INVALID_NAME_CODE)
            return helpMessage("The service name is invalid.", 2185);
        return systemError(code);
    }
    ServiceConfig config;
    if (!queryServiceConfig(service.get(), config))
        return systemError(lastWinError());
    const std::string& display = config.displayName;

    if (starting) {
        if (!startService(service.get())) {
            const std::uint32_t code = lastWinError();
            if (code == ERROR_SERVICE_ALREADY_RUNNING_CODE)
                return helpMessage("The requested service has already been started.", 2182);
            return systemError(code);
        }
        std::cout << "The " << display << " service is starting." << std::endl;
        if (waitWhile(service.get(), SERVICE_START_PENDING_STATE) != SERVICE_RUNNING_STATE)
            return helpMessage("The " + display + " service could not be started.", 3521);
        std::cout << "The " << display << " service was started successfully.\n" << std::endl;
        return exitDone;
    }

    ServiceStatusProcess status;
    if (!controlService(service.get(), SERVICE_CONTROL_STOP_CODE, status)) {
        const std::uint32_t code = lastWinError();
        if (code == ERROR_SERVICE_NOT_ACTIVE_CODE)
            return helpMessage("The " + display + " service is not started.", 3521);
        if (code == ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE)
            return helpMessage("The service could not be controlled in its present state.", 2189);
        return systemError(code);
    }
    std::cout << "The " << display << " service is stopping." << std::endl;
    if (waitWhile(service.get(), SERVICE_STOP_PENDING_STATE) != SERVICE_STOPPED_STATE)
        return helpMessage("The " + display + " service could not be stopped.", 2191);
    std::cout << "The " << display << " service was stopped successfully.\n" << std::endl;
    return exitDone;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return syntax();
    const std::string verb = lower(argv[1]);
    if (verb != "start" && verb != "stop")
        return syntax();
    return run(verb, argv[2]);
}
