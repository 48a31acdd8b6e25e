// The service options of the server application (registerService, unregisterService and their
// companions), acting on the host's service manager as POCO's runner acts on the Windows one.
// Failures throw as POCO's do, so the runner reports them and ends with EXIT_SOFTWARE.
#pragma once

#include <string>

namespace zon {

// The start-up mode of a startup option: "auto" for a value that begins with "auto" (any case),
// "manual" for "manual" (any case). Throws Poco::InvalidArgumentException otherwise.
std::string serviceStartupMode(const std::string& value);

// Records the service `name` that runs `commandLine`, with its display name (the name when
// empty), the start-up mode ("auto", "manual", or empty for the manager's default: on demand)
// and the description (none when empty). Throws Poco::SystemException.
void registerHostService(const std::string& name, const std::string& commandLine,
                         const std::string& displayName, const std::string& startup,
                         const std::string& description);

// Removes the service `name`. Throws Poco::NotFoundException when there is none,
// Poco::SystemException when it cannot be removed.
void unregisterHostService(const std::string& name);

} // namespace zon
