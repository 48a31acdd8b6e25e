// Command mode: the service switches, the event forwarder and the commands.
#include "app/MorvikApp.h"

#include "app/VHServerEvent.h"

namespace zon {

int MorvikApp::runClient(const std::vector<std::string>& args) {
    if (!args.empty() && isVHServerEvent(args[0]))
        return handleVHServerEvent(args);
    // The commands and the service switches come with the daemon's own control.
    return 0;
}


} // namespace zon
