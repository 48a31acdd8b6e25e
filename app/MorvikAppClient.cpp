// Command mode: the service switches, the event forwarder and the commands.
#include "app/MorvikApp.h"

namespace zon {

int MorvikApp::runClient(const std::vector<std::string>& args) {
    (void)args;
    return 0;
}

int MorvikApp::handleVHServerEvent(const std::vector<std::string>& args) {
    (void)args;
    return 0;
}

} // namespace zon
