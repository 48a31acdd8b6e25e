// The daemon's serial request rate for VH_LIST_DEVICES with 32 listed devices, one connection
// per request as the link has it, against two minimal framed servers on the same port: one that
// echoes the request, and one that answers the daemon's own reply bytes (taken from the daemon
// once), so that the second compares like with like. The 99th-percentile latencies and the
// daemon's resident memory before and after the requests.
// The daemon runs in a temporary installation with the stand-in library and server, so it needs
// a free 127.0.0.1:7679 and root (it starts its server elevated). Each server measured must be
// the one that holds the port: when another process holds it, the bench writes one line and ends
// with 3.
//
//   morvik_daemon_bench <stage folder> [requests]
#include "LinkPort.h"

#include <Poco/File.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/TemporaryFile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const benchName = "morvik_daemon_bench";

bool readExactly(Poco::Net::StreamSocket& socket, char* buffer, int length) {
    for (int done = 0; done < length;) {
        const int n = socket.receiveBytes(buffer + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::string frame(const std::string& body) {
    const auto length = static_cast<unsigned int>(body.size());
    std::string out{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                    static_cast<char>(length >> 16 & 0xFF), static_cast<char>(length >> 24)};
    return out + body;
}

// One request over a fresh connection; the reply's body, empty when none came.
std::string exchange(const std::string& request) {
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(bench::linkAddress(), Poco::Timespan(2, 0));
        const std::string bytes = frame(request);
        socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        unsigned char prefix[4];
        if (!readExactly(socket, reinterpret_cast<char*>(prefix), 4))
            return "";
        const int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
        std::string body(static_cast<std::size_t>(std::max(length, 0)), '\0');
        if (!readExactly(socket, &body[0], length))
            return "";
        return body;
    } catch (const Poco::Exception&) {
        return "";
    }
}

// The minimal server on `listener`, one connection at a time: reads one frame and answers it with
// `reply`, or sends the frame back as it came when `reply` is empty.
[[noreturn]] void framedServer(Poco::Net::ServerSocket& listener, const std::string& reply) {
    for (;;) {
        try {
            Poco::Net::StreamSocket client = listener.acceptConnection();
            unsigned char prefix[4];
            if (!readExactly(client, reinterpret_cast<char*>(prefix), 4))
                continue;
            const int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
            std::string body(static_cast<std::size_t>(std::max(length, 0)), '\0');
            if (!readExactly(client, &body[0], length))
                continue;
            const std::string bytes = frame(reply.empty() ? body : reply);
            client.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        } catch (const Poco::Exception&) {
        }
    }
}

struct Figures {
    double rate = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t replyBytes = 0;
};

// `requests` serial exchanges of `request`.
Figures measure(const std::string& request, int requests) {
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(requests));
    Figures figures;
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        const auto before = Clock::now();
        const std::string reply = exchange(request);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        if (reply.empty()) {
            std::fprintf(stderr, "request %d got no reply\n", i);
            std::exit(1);
        }
        figures.replyBytes = reply.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    figures.rate = requests / seconds;
    figures.p50 = latencies[latencies.size() / 2];
    figures.p99 = latencies[latencies.size() * 99 / 100];
    figures.max = latencies.back();
    return figures;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& env,
            const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        for (const auto& setting : env)
            ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        for (const auto& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Until the daemon `pid` holds the port; false when it ends first (left to be collected) or takes
// longer than 15 s.
bool waitUntilListening(pid_t pid) {
    for (int i = 0; i < 1500; ++i) {
        if (bench::holdsLinkPort(pid))
            return true;
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool waitUntilServing() {
    for (int i = 0; i < 1000; ++i) {
        if (!exchange(R"({"type":328})").empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void report(const char* what, const Figures& f) {
    std::printf("%-22s %8.0f requests/s   p50 %7.1f us   p99 %7.1f us   max %8.1f us   reply %zu "
                "bytes\n",
                what, f.rate, f.p50, f.p99, f.max, f.replyBytes);
}

// The figures of a minimal framed server (see framedServer) that answers `reply`. It listens
// before it is forked, so the port is its own.
Figures measureMinimalServer(const std::string& reply, const std::string& request, int requests) {
    Poco::Net::ServerSocket listener;
    if (!bench::listenOnLinkPort(listener))
        std::exit(bench::portTaken(benchName));
    const pid_t server = ::fork();
    if (server == 0)
        framedServer(listener, reply);
    listener.close();
    if (!waitUntilServing()) {
        std::fprintf(stderr, "the minimal server does not answer\n");
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        std::exit(1);
    }
    const Figures figures = measure(request, requests);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return figures;
}

void compare(const char* what, const Figures& daemon, const Figures& minimal) {
    std::printf("ratio daemon/%s: rate %.2f, p99 %.2f\n", what, daemon.rate / minimal.rate,
                daemon.p99 / minimal.p99);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <stage folder> [requests]\n", argv[0]);
        return 2;
    }
    const std::string stage = std::string(argv[1]) + "/";
    const int requests = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::string list = R"({"type":324})";

    const Figures echoFigures = measureMinimalServer("", list, requests);

    // A temporary installation of the staged programs.
    Poco::TemporaryFile root;
    const std::string folder = root.path() + "/";
    Poco::File(folder + "morvik").createDirectories();
    Poco::File(folder + "bin").createDirectories();
    Poco::File(folder + "usb").createDirectories();
    Poco::File(stage + "morvik/morvik.exe").copyTo(folder + "morvik/");
    Poco::File(stage + "morvik/qxvhwin64.exe").copyTo(folder + "morvik/");
    Poco::File(stage + "bin/libVirtualHereServer.dll").copyTo(folder + "bin/");
    std::ofstream(folder + "morvik/velmora-client.xml") << "<config/>";
    const std::vector<std::string> env{"HOME=" + folder, "MORVIK_HOST_PROCESS_SCOPE=" + folder,
                                       "MORVIK_HOST_USB_ROOT=" + folder + "usb",
                                       "MORVIK_SIM_SERVER_LIFETIME=600"};
    const pid_t daemon = spawn({folder + "morvik/morvik.exe"}, env, folder + "morvik");
    if (!waitUntilListening(daemon) || !waitUntilServing()) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        if (bench::linkPortHeld())
            return bench::portTaken(benchName);
        std::fprintf(stderr, "the daemon does not answer\n");
        return 1;
    }
    for (int i = 0; i < 32; ++i) {
        const std::string id = std::to_string(0x1000 + i);
        exchange(R"({"type":322,"VHSvrEvent":"onBind","VHDevAddress":"1-)" + std::to_string(i) +
                 R"(","VHDevVendorId":)" + id + R"(,"VHDevProductId":)" + id +
                 R"(,"VHDevPath":"usb-1-)" + std::to_string(i) + "\"}");
    }
    measure(list, 1000);
    // The daemon's reply, read once: the second minimal server sends these bytes per request.
    const std::string daemonReply = exchange(list);
    const long before = residentKb(daemon);
    const Figures daemonFigures = measure(list, requests);
    const long after = residentKb(daemon);
    ::kill(daemon, SIGTERM);
    int status = 0;
    ::waitpid(daemon, &status, 0);
    if (daemonReply.empty()) {
        std::fprintf(stderr, "the daemon's reply could not be read\n");
        return 1;
    }
    const Figures sameReplyFigures = measureMinimalServer(daemonReply, list, requests);

    std::printf("%d serial VH_LIST_DEVICES requests, one connection each, 32 devices listed\n",
                requests);
    report("minimal echo server", echoFigures);
    report("minimal same-reply", sameReplyFigures);
    report("daemon", daemonFigures);
    compare("echo", daemonFigures, echoFigures);
    compare("same-reply", daemonFigures, sameReplyFigures);
    std::printf("daemon resident memory: %ld kB before, %ld kB after (%+ld kB); exit %d\n", before,
                after, after - before, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
