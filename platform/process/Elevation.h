// Elevation of the calling process. On Windows the elevation of its token (TokenElevation); on
// the Linux host a process is elevated when its effective user is the superuser.
//
// Lowering (a setting of the Linux host's layer only): MORVIK_HOST_ELEVATION set to "0" makes an
// elevated process read as not elevated, so that tests reach the paths of a process without rights.
// No value raises the elevation of a process that has no rights.
#pragma once

namespace platform {

constexpr const char* elevationVariable = "MORVIK_HOST_ELEVATION";

// Reads the elevation into `elevated`. False, with the last error set, when it cannot be read.
bool queryElevation(bool& elevated);

} // namespace platform
