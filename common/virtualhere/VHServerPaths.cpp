/*
 * Builds the server's executable, configuration and log paths; the two relative names are made
 * absolute against the working directory once and kept in function-local statics.
 */
#include "common/virtualhere/VHServerPaths.h"

#include "common/virtualhere/VHConstants.h"
#include "common/virtualhere/VHProgramDir.h"
#include "config/SystemEntries.h"

#include <Poco/Path.h>

namespace zon::VHSupport {

namespace {
std::string absoluteInWorkingDirectory(const char* name) {
    return Poco::Path(name).makeAbsolute().toString();
}
} // namespace

std::string vhServerExePath() {
    return vhProgramDir + vhServerExeName;
}

std::string vhServerConfigPath() {
    // The local static is initialised once, race-free by the language's rule, so a later change of
    // working directory does not move the path.
    static const std::string path = absoluteInWorkingDirectory("vhserver.cnf");
    return path;
}

std::string vhServerLogPath() {
    // The entry is tested before the static, so the log path is fixed only by the first call made
    // while the entry is true.
    if (!vhCreateServerLogEntry.getValue())
        return "";
    static const std::string path = absoluteInWorkingDirectory("vhserver.log");
    return path;
}

} // namespace zon::VHSupport
