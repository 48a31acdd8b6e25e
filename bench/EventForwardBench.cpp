// Times one forwarded server event as a whole process, from start to exit, against the same
// exchange made by a minimal client process. Needs a free 127.0.0.1:7679: when another process
// holds it, the bench writes one line and ends with 3.
//
//   morvik_event_bench <morvik.exe> <minimal client> [runs]
#include "LinkPort.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Answers every request frame with a small device-list reply.
void serve(Poco::Net::ServerSocket& listener, std::atomic<bool>& stop) {
    // Every request gets this same reply, whatever its body holds.
    const std::string reply = R"({"VHDevList":[],"VHErrCode":0,"type":325})";
    while (!stop) {
        // The 100 ms poll bound lets the loop see stop at least that often, so join in main
        // returns soon after stop is set.
        if (!listener.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
            continue;
        try {
            Poco::Net::StreamSocket client = listener.acceptConnection();
            unsigned char prefix[4];
            int got = 0;
            while (got < 4) {
                int n = client.receiveBytes(prefix + got, 4 - got);
                if (n <= 0)
                    break;
                got += n;
            }
            int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | prefix[3] << 24;
            std::vector<char> body(static_cast<std::size_t>(std::max(length, 0)));
            // The body is read only to drain the request; its content is never looked at.
            for (int read = 0; read < length;) {
                int n = client.receiveBytes(body.data() + read, length - read);
                if (n <= 0)
                    break;
                read += n;
            }
            // Only the low byte of the length prefix is set, which frames the reply correctly only
            // while it stays under 256 bytes.
            unsigned char out[4] = {static_cast<unsigned char>(reply.size()), 0, 0, 0};
            client.sendBytes(out, 4);
            client.sendBytes(reply.data(), static_cast<int>(reply.size()));
        } catch (...) {
        }
    }
}

double runOnce(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The clock starts before fork, so each time covers fork, exec, the whole run and the reap in
    // waitpid.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The program's console lines would only time the terminal.
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    // A failed run is reported but still timed and counted.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s exited with %d\n", argv[0], WEXITSTATUS(status));
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// The sort is in place; with 200 runs the median is index 100 and p90 is index 180.
void report(const char* name, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("%-16s runs %zu  median %8.0f us  mean %8.0f us  min %8.0f us  p90 %8.0f us\n",
                name, times.size(), times[times.size() / 2], sum / times.size(), times.front(),
                times[times.size() * 9 / 10]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <morvik.exe> <minimal client> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 200;
    Poco::Net::ServerSocket listener;
    if (!bench::listenOnLinkPort(listener))
        return bench::portTaken("morvik_event_bench");
    std::atomic<bool> stop{false};
    std::thread server([&] { serve(listener, stop); });

    // morvik.exe is given a server event (onBind with its device arguments), which it forwards to
    // the listener on the link port.
    const std::vector<std::string> event = {argv[1], "onBind", "1-2", "abc", "0x3a", "usb1"};
    const std::vector<std::string> minimal = {argv[2]};
    std::vector<double> eventTimes, minimalTimes;
    // The two commands alternate run by run, so a change in machine load affects both series
    // alike.
    for (int i = 0; i < runs; ++i) {
        eventTimes.push_back(runOnce(event));
        minimalTimes.push_back(runOnce(minimal));
    }
    // The server thread must be stopped and joined before main returns, since it uses listener and
    // stop from this frame.
    stop = true;
    server.join();
    report("morvik onBind", eventTimes);
    report("minimal client", minimalTimes);
    // The ratio is given both for the medians and for the fastest runs.
    std::printf("%-16s median %8.2f x      min %8.2f x\n", "ratio",
                eventTimes[eventTimes.size() / 2] / minimalTimes[minimalTimes.size() / 2],
                eventTimes.front() / minimalTimes.front());
    return 0;
}
