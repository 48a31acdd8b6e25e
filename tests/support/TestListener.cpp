#include "support/TestListener.h"

#include <Poco/Net/SocketAddress.h>

namespace testsupport {

namespace {

// receiveBytes may return fewer bytes than asked, so this loops; 0 (peer closed) or less ends it
// with false.
bool receiveExactly(Poco::Net::StreamSocket& client, char* buffer, int length) {
    for (int got = 0; got < length;) {
        const int n = client.receiveBytes(buffer + got, length - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

std::string readFrame(Poco::Net::StreamSocket& client) {
    // A silent client is given up on after 5 s; the resulting exception is caught in serve.
    client.setReceiveTimeout(Poco::Timespan(5, 0));
    unsigned char prefix[4];
    if (!receiveExactly(client, reinterpret_cast<char*>(prefix), 4))
        return "";
    // Little-endian: the bytes 05 00 00 00 give 5.
    const int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
    // A frame that ends short is recorded as an empty request.
    std::string body(static_cast<std::size_t>(length), '\0');
    if (!receiveExactly(client, body.data(), length))
        return "";
    return body;
}

void sendFrame(Poco::Net::StreamSocket& client, const std::string& text) {
    const auto length = static_cast<unsigned int>(text.size());
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    client.sendBytes(prefix, 4);
    client.sendBytes(text.data(), static_cast<int>(text.size()));
}

} // namespace

TestListener::TestListener(std::string reply, bool reset)
    : reply_(std::move(reply)), reset_(reset) {
    // Bound with address reuse, without port reuse, so that constructing throws at once if the
    // port is taken.
    socket_.bind(Poco::Net::SocketAddress("127.0.0.1", 7679), true, false);
    socket_.listen(12);
    // Started last, once socket_ and the other members are ready for serve to use.
    thread_ = std::thread([this] { serve(); });
}

TestListener::~TestListener() {
    // The thread sees stop_ within one 20 ms poll, so join returns quickly.
    stop_ = true;
    thread_.join();
}

std::vector<std::string> TestListener::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy taken under the lock, so the caller never shares the vector with the serving thread.
    return requests_;
}

void TestListener::serve() {
    while (!stop_) {
        // The short poll is what lets serve notice stop_ without a blocking accept.
        if (!socket_.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ))
            continue;
        try {
            Poco::Net::StreamSocket client = socket_.acceptConnection();
            std::string request = readFrame(client);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            if (reset_) {
                // A linger time of 0 makes close reset the connection, so the client sees an error
                // rather than an empty answer.
                client.setLinger(true, 0);
                client.close();
                continue;
            }
            sendFrame(client, reply_);
        } catch (...) {
        }
    }
}

} // namespace testsupport
