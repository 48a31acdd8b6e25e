// A temporary installation with an empty configuration, whose program runs to its end per call.
#pragma once

#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace testsupport {

struct InstalledProgram {
    InstalledProgram();
    // Runs the installation's morvik.exe with `args` in its environment.
    RunResult run(const std::vector<std::string>& args);

    Installation install;
};

} // namespace testsupport
