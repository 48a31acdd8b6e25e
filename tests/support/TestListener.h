// A stand-in daemon on 127.0.0.1:7679 for tests of the link's clients.
#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Records every request frame and answers each with `reply` (or resets the connection when
// `reset` is set).
class TestListener {
public:
    explicit TestListener(std::string reply = R"({"VHDevList":[],"VHErrCode":0,"type":325})",
                          bool reset = false);
    ~TestListener();
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    std::vector<std::string> requests();

private:
    void serve();

    Poco::Net::ServerSocket socket_;
    std::string reply_;
    bool reset_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace testsupport
