/*
 * Finds the row of /proc/net/tcp whose local port is the listener's and whose remote port is the
 * client's, which is the listening side of this connection, and answers whether a process's socket
 * owns that row. Only the IPv4 table is read, and a connection whose row is missing gives false.
 */
#include "support/AcceptedConnection.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

namespace {

// The port of an address in the table's form, "0100007F:1DFF".
unsigned portOf(const std::string& address) {
    // The port is the hexadecimal text after the colon: "0100007F:1DFF" gives 0x1DFF, 7679.
    // Without a colon the answer is 0.
    const auto colon = address.find(':');
    return colon == std::string::npos ? 0u : std::stoul(address.substr(colon + 1), nullptr, 16);
}

} // namespace

bool acceptedByListener(const Poco::Net::StreamSocket& client) {
    const unsigned clientPort = client.address().port();
    const unsigned listenerPort = client.peerAddress().port();
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // The client's own row has the two ports the other way round, so only the listening side's
        // row matches.
        if (portOf(local) == listenerPort && portOf(remote) == clientPort)
            return !inode.empty() && inode != "0";
    }
    return false;
}

} // namespace testsupport
