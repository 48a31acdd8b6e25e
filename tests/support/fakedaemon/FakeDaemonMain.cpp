// A stand-in for a running morvik.exe, built under that file name for the tests of the version
// check:
//   morvik.exe answer REPLY   answers every request on 127.0.0.1:7679 with the frame REPLY
//   morvik.exe silent         accepts connections and never answers
//   morvik.exe reset          reads the 4 bytes of a request's length, then resets the connection
//   morvik.exe idle           does not listen at all
//   morvik.exe starting NAME MS
//                             run as the host's service NAME: tells that its start is pending,
//                             its check point growing every 100 ms, for MS milliseconds, then that
//                             it runs, and does not listen
// It writes "ready" on standard output once it listens (or, idle, at once) and runs until a
// termination signal.
#include "platform/host/service/ServiceStatusReport.h"
#include "platform/service/ServiceTypes.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool receiveExactly(Poco::Net::StreamSocket& socket, char* buffer, int length) {
    int done = 0;
    while (done < length) {
        const int n = socket.receiveBytes(buffer + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void answerOne(Poco::Net::StreamSocket& socket, const std::string& reply) {
    unsigned char prefix[4];
    if (!receiveExactly(socket, reinterpret_cast<char*>(prefix), 4))
        return;
    const int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
    std::vector<char> body(static_cast<std::size_t>(length > 0 ? length : 0));
    if (length > 0 && !receiveExactly(socket, body.data(), length))
        return;
    const std::uint32_t size = static_cast<std::uint32_t>(reply.size());
    const char out[4] = {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8 & 0xFF),
                         static_cast<char>(size >> 16 & 0xFF), static_cast<char>(size >> 24)};
    socket.sendBytes(out, 4);
    socket.sendBytes(reply.data(), static_cast<int>(reply.size()));
}

// A linger of 0 s makes the close send a reset instead of the orderly end.
void resetAfterLength(Poco::Net::StreamSocket& socket) {
    char prefix[4];
    receiveExactly(socket, prefix, 4);
    socket.setLinger(true, 0);
}

// A start that stays pending for `pendingMs`, its check point growing, then completes.
bool startSlowly(const std::string& service, int pendingMs) {
    const auto began = std::chrono::steady_clock::now();
    std::uint32_t checkPoint = 0;
    while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(pendingMs)) {
        if (!platform::reportServiceStatus(service, platform::SERVICE_START_PENDING_STATE,
                                           ++checkPoint, 1000))
            return false;
        ::usleep(100000);
    }
    return platform::reportServiceStatus(service, platform::SERVICE_RUNNING_STATE, 0, 0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "starting" && (argc != 4 || !startSlowly(argv[2], std::atoi(argv[3]))))
        return 2;
    if (mode == "idle" || mode == "starting") {
        std::cout << "ready" << std::endl;
        for (;;)
            ::pause();
    }
    if (mode != "answer" && mode != "silent" && mode != "reset")
        return 2;
    const std::string reply = argc > 2 ? argv[2] : "";
    Poco::Net::ServerSocket listener;
    listener.bind(Poco::Net::SocketAddress("127.0.0.1", 7679), true, false);
    listener.listen(12);
    std::cout << "ready" << std::endl;
    std::vector<Poco::Net::StreamSocket> held;
    for (;;) {
        Poco::Net::StreamSocket connection = listener.acceptConnection();
        if (mode == "silent") {
            held.push_back(connection);
            continue;
        }
        try {
            if (mode == "reset")
                resetAfterLength(connection);
            else
                answerOne(connection, reply);
        } catch (const Poco::Exception&) {
        }
        connection.close();
    }
}
