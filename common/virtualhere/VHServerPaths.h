// The paths of the server side. Relative names rest on the working directory, which the
// application has made the program folder before either mode runs.
#pragma once

#include <string>

namespace zon::VHSupport {

// The program folder followed by "qxvhwin64.exe".
std::string vhServerExePath();

// "vhserver.cnf" made absolute; computed on the first call and kept.
std::string vhServerConfigPath();

// Empty while Client.VirtualHere.CreateServerLog is false (read on every call); else
// "vhserver.log" made absolute, computed on the first such call and kept.
std::string vhServerLogPath();

} // namespace zon::VHSupport
