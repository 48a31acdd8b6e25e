/*
 * Reads the scope from processScopeVariable, canonicalising absolute paths so every spelling of
 * one existing path compares equal.
 */
#include "platform/host/process/ProcessScope.h"

#include "platform/process/ProcessTable.h"

#include <climits>
#include <cstdlib>

namespace platform {

std::string comparedProcessScope(const std::string& value) {
    if (value.empty() || value[0] != '/')
        return value;
    char canonical[PATH_MAX];
    // realpath fails for a path that does not exist, and the value is then kept as written.
    return ::realpath(value.c_str(), canonical) != nullptr ? std::string(canonical) : value;
}

std::string currentProcessScope() {
    const char* scope = std::getenv(processScopeVariable);
    return scope != nullptr ? comparedProcessScope(scope) : std::string();
}

} // namespace platform
