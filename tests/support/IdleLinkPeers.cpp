#include "support/IdleLinkPeers.h"

#include "app/link/LinkFrame.h"
#include "support/LinkTestSupport.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include <chrono>

namespace testsupport {

IdleLinkPeers::IdleLinkPeers(int count, std::string opening) : opening_(std::move(opening)) {
    for (int i = 0; i < count; ++i)
        peers_.push_back(open());
    holder_ = std::thread([this] { hold(); });
}

IdleLinkPeers::~IdleLinkPeers() {
    stop_ = true;
    holder_.join();
    for (auto& peer : peers_)
        peer.close();
}

Poco::Net::StreamSocket IdleLinkPeers::open() const {
    Poco::Net::StreamSocket peer;
    try {
        peer.connect(Poco::Net::SocketAddress(zon::morvikLinkHost, zon::morvikLinkPort),
                     zon::milliseconds(2000));
        sendRaw(peer, opening_);
    } catch (const Poco::Exception&) {
        peer.close();
    }
    return peer;
}

void IdleLinkPeers::hold() {
    while (!stop_) {
        Poco::Net::Socket::SocketList readable;
        for (auto& peer : peers_) {
            // A connection that the link refused is tried again.
            if (!peer.impl()->initialized())
                peer = open();
            if (peer.impl()->initialized())
                readable.push_back(peer);
        }
        if (readable.empty()) {
            // Paces the tries while the link refuses every connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        Poco::Net::Socket::SocketList writable;
        Poco::Net::Socket::SocketList failed;
        try {
            Poco::Net::Socket::select(readable, writable, failed, zon::milliseconds(50));
        } catch (const Poco::Exception&) {
            continue;
        }
        // The daemon sends nothing on a connection without a whole request: one that reads
        // readable has been closed (or reset) by the daemon.
        for (const auto& socket : readable) {
            for (auto& peer : peers_) {
                if (peer.impl() != socket.impl())
                    continue;
                ++closed_;
                peer.close();
                peer = open();
            }
        }
    }
}

} // namespace testsupport
