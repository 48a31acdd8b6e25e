// The least a process can do for one exchange on the local link: connect, send the event frame,
// read the reply frame, exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

int main() {
    static const char request[] =
        "{\"VHDevAddress\":\"1-2\",\"VHDevPath\":\"usb1\",\"VHDevProductId\":"
        "2748,\"VHDevVendorId\":58,\"VHSvrEvent\":\"onBind\",\"type\":322}";
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7679);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    unsigned char frame[4 + sizeof request];
    const unsigned length = sizeof request - 1;
    frame[0] = static_cast<unsigned char>(length);
    frame[1] = frame[2] = frame[3] = 0;
    std::memcpy(frame + 4, request, length);
    if (::send(fd, frame, 4 + length, 0) != static_cast<ssize_t>(4 + length))
        return 1;
    char reply[4096];
    ssize_t got = 0, n;
    while ((n = ::recv(fd, reply + got, sizeof reply - static_cast<size_t>(got), 0)) > 0)
        got += n;
    ::close(fd);
    return got > 4 ? 0 : 1;
}
