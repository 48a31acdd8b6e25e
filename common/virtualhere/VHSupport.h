// The VirtualHere support: free functions with process-wide state between the application and
// the integration library. This header holds the start-up; the state and its rules are in
// VHSupportState.h, the library in VHLibrary.h, the server's paths in VHServerPaths.h, its
// configuration file and name in VHServerConfig.h, its start and stop in VHServerControl.h.
#pragma once

#include "common/virtualhere/VHLibrary.h"
#include "common/virtualhere/VHServerConfig.h"
#include "common/virtualhere/VHServerControl.h"
#include "common/virtualhere/VHServerPaths.h"
#include "common/virtualhere/VHSupportState.h"

#include <string>

namespace zon::VHSupport {

enum VHMode : int {
    VHServerMode = 0,
    VHClientMode = 1,
};

// Starts the support once per process (later calls do nothing): registers the integration's
// configuration entries, then, when the integration is enabled, loads the library, checks the
// VirtualHere executable of the mode and finds the state of the VirtualHere side. Callers read
// vhEnabled and the last error afterwards. `programDir` is not read: the paths come from the
// program folder and the working directory.
void init(int mode, const std::string& programDir);

// The server side of the library's start-up: vhsInit with the server executable, the
// configuration and the log path. False, after its line, when the library refuses.
bool initVHServer();

// The VirtualHere executable of the mode exists and can be executed; else VHErrorCantExecute and
// "Can't find or execute '<path>'".
bool checkVHExecutable(int mode);

// Another process runs the server executable (by its file name).
bool isVHServerRunning();

} // namespace zon::VHSupport
