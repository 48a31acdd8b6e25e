// Local peers that hold connections to the link open without completing a request: each sends
// nothing, or the opening bytes of a frame, and is opened again whenever the daemon closes it.
#pragma once

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class IdleLinkPeers {
public:
    // `count` connections, each of which sends `opening` once it is connected.
    explicit IdleLinkPeers(int count, std::string opening = "");
    ~IdleLinkPeers();
    IdleLinkPeers(const IdleLinkPeers&) = delete;
    IdleLinkPeers& operator=(const IdleLinkPeers&) = delete;

    // How many connections the daemon has closed so far (each opened again).
    int closedByDaemon() const { return closed_; }

private:
    // A connection that has sent its opening, or a closed socket when the link refused it.
    Poco::Net::StreamSocket open() const;
    void hold();

    const std::string opening_;
    std::vector<Poco::Net::StreamSocket> peers_;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::thread holder_;
};

} // namespace testsupport
