/*
 * Tells a bench whether the loopback link port is free and who holds it, by reading the kernel's
 * TCP tables and a process's descriptor links under /proc. linkPortListeners collects the inodes
 * of the listening sockets on the port number. holdsLinkPort matches those inodes against one
 * process's open descriptors, while linkPortHeld only asks whether any exist. listenOnLinkPort
 * claims the port itself, and portTaken prints the refusal and yields the exit code.
 */
#include "LinkPort.h"

#include <Poco/Exception.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace bench {

namespace {

// The inodes of the listening sockets on the link port's number, IPv4 and IPv6, any address:
// a listener on any of them keeps the bench's listener off 127.0.0.1:7679.
std::set<std::string> linkPortListeners() {
    std::set<std::string> inodes;
    char port[8];
    // The tables print ports as four upper-case hex digits after a colon: 7679 becomes ":1DFF",
    // which with its terminator fits the eight bytes.
    std::snprintf(port, sizeof port, ":%04X", linkAddress().port());
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
        // inode ...": 0A is the listening state.
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            const auto colon = local.rfind(':');
            // The last colon separates the port in both tables, since the hex address carries no
            // colons of its own. Five characters cover that colon and the four digits.
            if (state == "0A" && colon != std::string::npos && local.compare(colon, 5, port) == 0)
                inodes.insert(inode);
        }
    }
    return inodes;
}

} // namespace

const Poco::Net::SocketAddress& linkAddress() {
    static const Poco::Net::SocketAddress address("127.0.0.1", 7679);
    return address;
}

bool listenOnLinkPort(Poco::Net::ServerSocket& listener) {
    try {
        // Address reuse on, port reuse off. A failing bind or listen throws a Poco exception, and
        // the socket is then closed rather than left half set up.
        listener.bind(linkAddress(), true, false);
        listener.listen(12);
        return true;
    } catch (const Poco::Exception&) {
        listener.close();
        return false;
    }
}

bool holdsLinkPort(pid_t pid) {
    const std::set<std::string> listeners = linkPortListeners();
    // Without any listener no descriptor can match, so the process's folder is not read at all.
    if (listeners.empty())
        return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr)
        return false;
    bool holds = false;
    while (const dirent* item = ::readdir(fds)) {
        char target[64];
        const ssize_t n = ::readlink((folder + item->d_name).c_str(), target, sizeof target - 1);
        // Entries such as "." and ".." are not links: readlink returns -1, the text stays empty,
        // and the prefix test below fails.
        const std::string link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        // A socket descriptor links to "socket:[inode]", and the inode is the text between the
        // brackets. For example, "socket:[4821]" has 13 characters, so substr(8, 4) gives "4821".
        if (link.rfind("socket:[", 0) == 0 && link.back() == ']' &&
            listeners.count(link.substr(8, link.size() - 9)) != 0)
            holds = true;
    }
    ::closedir(fds);
    return holds;
}

bool linkPortHeld() {
    return !linkPortListeners().empty();
}

int portTaken(const char* bench) {
    std::fprintf(
        stderr, "%s: 127.0.0.1:7679 is taken by another process; the bench needs it free\n", bench);
    return 3;
}

} // namespace bench
