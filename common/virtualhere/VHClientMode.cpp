#include "common/virtualhere/VHClientMode.h"

#include "common/virtualhere/VHProgramDir.h"
#include "common/virtualhere/VHSupportState.h"

namespace zon::VHSupport {

bool initVHClient() {
    return false;
}

std::string vhClientUiPath() {
    return vhProgramDir + "vhui64.exe";
}

int clientModeState() {
    return VHStateStopped;
}

} // namespace zon::VHSupport
