// The server's control channel for tests, on loopback: one request line per connection, one
// answer line back.
//
//   request: <event> TAB <value> TAB <value> ... LF
//            in a value, "\\" stands for a backslash, "\t" for a tab, "\n" for a line feed and
//            "\r" for a carriage return
//   answer:  "exit <code>" LF, or "error <reason>" LF
//
// The port is one that the system picks; the server writes "<port> <pid>" LF to its port file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qxvh {

class ControlChannel {
public:
    ControlChannel() = default;
    // Closes the socket and removes the port file while it still names this process.
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Listens on 127.0.0.1 and writes the port file (whole, through a temporary file renamed
    // over it). False with the reason.
    bool open(const std::string& portFile, std::string& reason);
    // The listening socket (a Windows SOCKET on Windows).
    std::intptr_t descriptor() const { return listener_; }
    int port() const { return port_; }

    // Takes one waiting connection, reads its request (for up to 5 s) and answers it with the
    // text that `handle` gives for the request's fields.
    void serveOne(const std::function<std::string(const std::vector<std::string>&)>& handle);

private:
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::string portFile_;
};

// The fields of a request line (without its line feed), unescaped.
std::vector<std::string> decodeRequest(const std::string& line);

} // namespace qxvh
