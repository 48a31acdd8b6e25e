/*
 * Runs the test control channel on a loopback TCP listener whose port the system picks. open()
 * binds and listens, reads the port back with getsockname and publishes "<port> <pid>" through the
 * port file. serveOne() then takes one connection at a time, reads one line and passes the fields
 * from decodeRequest to the caller's handler. It sends the handler's answer back as one line. The
 * helpers in the anonymous namespace hide where Winsock and POSIX sockets differ, and the
 * destructor removes the port file only while it still names this process.
 */
#include "ControlChannel.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qxvh {

namespace {

// The few calls in which the two socket interfaces differ.
#ifdef _WIN32
using Socket = SOCKET;
using Length = int;
// Winsock raises no SIGPIPE, so a send to a closed peer just fails and needs no flag.
constexpr int sendFlags = 0;

std::string socketError() {
    return "Windows Sockets error " + std::to_string(::WSAGetLastError());
}

// No Winsock error counts as an interrupted call, so the read and send loops never retry on
// Windows.
bool interrupted() {
    return false;
}

void closeSocket(Socket socket) {
    ::closesocket(socket);
}

// Winsock is started once per process; the listener is kept from the hooks' programs.
Socket openListener() {
    // The lambda runs on the first call only, so WSAStartup is made once; if it failed, every
    // later call also gives INVALID_SOCKET.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return INVALID_SOCKET;
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket != INVALID_SOCKET)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return socket;
}

// A connection taken from a listener that the server's wait watches comes non-blocking and
// watched too: it is made a plain blocking socket with a receive time limit.
Socket acceptConnection(Socket listener, int limitSeconds) {
    const Socket connection = ::accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET)
        return connection;
    ::WSAEventSelect(connection, nullptr, 0);
    // WSAEventSelect with no event first drops the association the socket took from the listener;
    // only then can FIONBIO make it blocking again.
    u_long blocking = 0;
    ::ioctlsocket(connection, FIONBIO, &blocking);
    // Winsock takes the limit in milliseconds: 5 s gives 5000.
    const DWORD timeout = static_cast<DWORD>(limitSeconds) * 1000;
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    return connection;
}
#else
using Socket = int;
using Length = socklen_t;
// A send to a peer that has closed fails with EPIPE instead of raising SIGPIPE, which would end
// the server.
constexpr int sendFlags = MSG_NOSIGNAL;

std::string socketError() {
    return std::strerror(errno);
}

// A call broken off by a signal is retried; a receive time-out (EAGAIN) is not, and it ends the
// read.
bool interrupted() {
    return errno == EINTR;
}

void closeSocket(Socket socket) {
    ::close(socket);
}

Socket openListener() {
    // SOCK_CLOEXEC keeps the listener out of the programs the server starts, as the cleared
    // inherit flag does on Windows.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

Socket acceptConnection(Socket listener, int limitSeconds) {
    const Socket connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return connection;
    // POSIX takes the limit as a timeval of whole seconds.
    timeval timeout{limitSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return connection;
}
#endif

// Matches both failure values, -1 on POSIX and INVALID_SOCKET (all bits set) on Windows; the -1
// default of listener_ converts to the same value.
constexpr Socket noSocket = static_cast<Socket>(-1);
constexpr int requestSeconds = 5;

// A request line that reaches 1 MiB without a line feed is dropped unanswered.
constexpr std::size_t requestLimit = 1 << 20;

// The port file's owner: its second word.
bool namesThisProcess(const std::string& path) {
    // False when the file is missing or its first two words aren't numbers, so the destructor then
    // leaves it alone.
    std::ifstream file(path);
    long port = 0, pid = 0;
    return static_cast<bool>(file >> port >> pid) &&
           pid == static_cast<long>(platform::currentProcessId());
}

bool writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << port << ' ' << platform::currentProcessId() << '\n';
        // Closing before the check makes a failed final write show in the stream state.
        file.close();
        if (!file)
            return false;
    }
#ifdef _WIN32
    // rename does not replace an existing file on Windows.
    return ::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(temporary.c_str(), path.c_str()) == 0;
#endif
}

// Reads one byte at a time up to the line feed, which is not kept. It gives false on a closed
// connection, an error, the receive time-out or a line reaching requestLimit, and then no answer
// is sent.
bool readRequestLine(Socket connection, std::string& line) {
    char c = 0;
    while (line.size() < requestLimit) {
        const auto n = ::recv(connection, &c, 1, 0);
        if (n < 0 && interrupted())
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

// Loops because send may take only part of the text; an error gives up silently, since the
// connection is closed right after.
void sendAll(Socket connection, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const auto n =
            ::send(connection, text.data() + sent, static_cast<int>(text.size() - sent), sendFlags);
        if (n < 0 && interrupted())
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

ControlChannel::~ControlChannel() {
    if (static_cast<Socket>(listener_) != noSocket)
        closeSocket(static_cast<Socket>(listener_));
    // A later server that wrote its own pid into the same file keeps that file.
    if (!portFile_.empty() && namesThisProcess(portFile_))
        std::remove(portFile_.c_str());
}

bool ControlChannel::open(const std::string& portFile, std::string& reason) {
    const Socket listener = openListener();
    if (listener == noSocket) {
        reason = "socket: " + socketError();
        return false;
    }
    // Stored before bind, so the destructor closes it even when open fails further on.
    listener_ = static_cast<std::intptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads which port it chose.
    address.sin_port = 0;
    Length length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        reason = "listen: " + socketError();
        return false;
    }
    port_ = ntohs(address.sin_port);
    if (!writePortFile(portFile, port_)) {
        reason = "can't write " + portFile;
        return false;
    }
    // Set only once the file is written, so a failed open never removes a port file.
    portFile_ = portFile;
    return true;
}

void ControlChannel::serveOne(
    const std::function<std::string(const std::vector<std::string>&)>& handle) {
    // Blocks in accept until a connection comes; a failed accept just returns.
    const Socket connection = acceptConnection(static_cast<Socket>(listener_), requestSeconds);
    if (connection == noSocket)
        return;
    std::string line;
    if (readRequestLine(connection, line)) {
        std::string answer = handle(decodeRequest(line));
        // The answer must stay one line: "error a\nb" goes out as "error a b".
        for (char& c : answer)
            if (c == '\n' || c == '\r')
                c = ' ';
        sendAll(connection, answer + "\n");
    }
    closeSocket(connection);
}

std::vector<std::string> decodeRequest(const std::string& line) {
    // Starts with one empty field, so the result is never empty and an empty line gives one empty
    // field.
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
