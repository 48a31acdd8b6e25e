// The integration library libVirtualHereServer (VHServerLibrary.h): where it is found, loading
// it once with its logger wired to the level functions, and looking up its operations.
#pragma once

#include "common/virtualhere/VHServerLibrary.h"

#include <string>

namespace Poco {
class SharedLibrary;
}

namespace zon::VHSupport {

// "../bin/libVirtualHereServer.dll" when a regular file is there, else
// "./libVirtualHereServer.dll" (kept as that literal text: the loader searches the system's
// folders for a name without a folder). Computed on every call.
std::string vhLibraryPath();

// Loads the library once: its version, its logger, the start-up of the mode's side (vhsInit or
// vhcInit) and the address of vhcExec. True when it is loaded and all of that was done; a
// failure leaves one line and the library as far as it got.
bool loadVHLibrary(int mode);

// The library object; loaded once and never unloaded.
Poco::SharedLibrary& vhLibrary();

// The version text that the loaded library reported; "LIB_NOT_LOADED" before.
std::string vhLibVersion();

// The address of vhcExec, fetched when the library is loaded; null before.
VHcExecFn vhcExecFn();

// The operation `name` of the loaded library, or null after the error line
// "Can't find symbol: " + name.
void* findOperation(const char* name);

template <typename Operation> Operation findOperation(const char* name) {
    return reinterpret_cast<Operation>(findOperation(name));
}

} // namespace zon::VHSupport
