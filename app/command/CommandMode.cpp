#include "app/command/CommandMode.h"

namespace zon {

int runCommand(const std::vector<std::string>& /*args*/) {
    // A command that is not known does nothing.
    return 0;
}

} // namespace zon
