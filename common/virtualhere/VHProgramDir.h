// The program folder, as the VirtualHere support builds its executables' paths from it. Set once
// during initialisation; ends in the folder separator.
#pragma once

#include <string>

namespace zon {

extern std::string vhProgramDir;

} // namespace zon
