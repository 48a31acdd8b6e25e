// A service's access list as Windows keeps it (a DACL) and as the service manager's callers see
// it: the allowed entries, each a security identifier in its text form with its rights.
#pragma once

#include "platform/service/ServiceTypes.h"

#include <windows.h>

#include <vector>

namespace platform {

// The allowed entries of `dacl` in their order. A missing list (null) lets everyone do
// everything. False, with the Windows call's code as the last error, when an entry is unreadable.
bool accessEntriesOf(const ACL* dacl, std::vector<ServiceAccessEntry>& access);

// A new list in `list`: the entries of `current` (may be null) that are not allowed entries
// (denials, which the callers' list does not show), then an allowed entry for each of `access`.
// False, with the Windows call's code as the last error, for a malformed security identifier.
bool daclOf(const ACL* current, const std::vector<ServiceAccessEntry>& access,
            std::vector<BYTE>& list);

} // namespace platform
