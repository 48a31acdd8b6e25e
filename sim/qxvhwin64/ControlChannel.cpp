#include "ControlChannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qxvh {

namespace {

constexpr std::size_t requestLimit = 1 << 20;

// The port file's owner: its second word.
bool namesThisProcess(const std::string& path) {
    std::ifstream file(path);
    long port = 0, pid = 0;
    return static_cast<bool>(file >> port >> pid) && pid == static_cast<long>(::getpid());
}

bool writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << port << ' ' << ::getpid() << '\n';
        file.close();
        if (!file)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool readRequestLine(int connection, std::string& line) {
    char c = 0;
    while (line.size() < requestLimit) {
        const ssize_t n = ::recv(connection, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void sendAll(int connection, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

ControlChannel::~ControlChannel() {
    if (listener_ >= 0)
        ::close(listener_);
    if (!portFile_.empty() && namesThisProcess(portFile_))
        std::remove(portFile_.c_str());
}

bool ControlChannel::open(const std::string& portFile, std::string& reason) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        reason = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        reason = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    if (!writePortFile(portFile, port_)) {
        reason = "can't write " + portFile;
        return false;
    }
    portFile_ = portFile;
    return true;
}

void ControlChannel::serveOne(
    const std::function<std::string(const std::vector<std::string>&)>& handle) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    timeval timeout{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string line;
    if (readRequestLine(connection, line)) {
        std::string answer = handle(decodeRequest(line));
        for (char& c : answer)
            if (c == '\n' || c == '\r')
                c = ' ';
        sendAll(connection, answer + "\n");
    }
    ::close(connection);
}

std::vector<std::string> decodeRequest(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace qxvh
