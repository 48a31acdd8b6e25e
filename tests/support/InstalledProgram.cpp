/*
 * Each instance writes an empty configuration into a fresh installation before any run.
 */
#include "support/InstalledProgram.h"

namespace testsupport {

InstalledProgram::InstalledProgram() {
    install.write("velmora-client.xml", "<config/>");
}

RunResult InstalledProgram::run(const std::vector<std::string>& args) {
    return runProgram(install.program(), args, install.environment());
}

} // namespace testsupport
