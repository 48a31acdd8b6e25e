// The two replies of the daemon thread, both of type VH_DEVICE_LIST with the device list.
#pragma once

#include "app/daemon/DaemonEnvironment.h"

#include <cstddef>
#include <string>

namespace zon {

// The ordinary reply: the device list and the oldest status record ("VHErrCode", "VHErrType",
// "VHErrMsg"), which is taken from the queue unless it is fatal; 0, 0 and "" with an empty queue.
std::string buildReply();

// The reply to a status request: the device list, the server's name and state, whether a client
// is connected and the daemon's version. It takes no record from the queue.
std::string statusReply(const DaemonEnvironment& environment);

// The most bytes that either reply adds to the text of its device list, when no record that a
// request pushes takes more than `recordTextBound` bytes as the message writes its text (quotes
// included); the records queued already count as they are. Asks the environment for the
// server's name only.
std::size_t replyOverheadBound(const DaemonEnvironment& environment, std::size_t recordTextBound);

} // namespace zon
