// Whether a listener has taken a connection from its queue, read from the Linux host's socket
// table.
#pragma once

#include <Poco/Net/StreamSocket.h>

namespace testsupport {

// True once the listening side of the connected `client` has accepted the connection: until then
// the kernel's table shows that side without a socket of any process (inode 0).
bool acceptedByListener(const Poco::Net::StreamSocket& client);

} // namespace testsupport
