#include "platform/StandardStreams.h"

// Windows does not number its handles from the lowest free one: a file or socket that the process
// opens never takes the place of a missing standard handle. A missing standard output is also how
// POCO's runner tells a start by the service control manager, so nothing is put in its place.

namespace platform {

void openClosedStandardStreams() {}

} // namespace platform
