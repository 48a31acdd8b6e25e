#include "support/SimServerControl.h"

#include "support/TestSupport.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <fstream>

namespace testsupport {

namespace {

// Tabs separate the fields of a request; a backslash escapes the bytes that would break it.
std::string escapeValue(const std::string& value) {
    // A value of a, tab, b becomes a, backslash, t, b, so the tab no longer splits the field; a
    // backslash is doubled, so an input backslash followed by "t" stays apart from an escaped tab.
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

bool SimServerControl::readPortFile(int& port, std::uint32_t& pid) const {
    // folder_ already ends in the separator, so the name is appended directly; the result is false
    // when the file is missing or either number cannot be read.
    std::ifstream file(folder_ + "qxvhwin64.port");
    return static_cast<bool>(file >> port >> pid);
}

bool SimServerControl::waitReady(int timeoutMs, std::uint32_t otherThan) {
    return waitFor(
        [&] {
            const std::uint32_t pid = serverPid();
            // Skipping `otherThan` lets a caller wait for a new server while the old one's port
            // file is still there.
            return pid != 0 && pid != otherThan;
        },
        timeoutMs);
}

std::uint32_t SimServerControl::serverPid() const {
    int port = 0;
    std::uint32_t pid = 0;
    // 0 stands for "no server", so a process id of 0 in the file reads the same as no file.
    return readPortFile(port, pid) ? pid : 0;
}

HookAnswer SimServerControl::send(const std::string& event, const std::vector<std::string>& values,
                                  int timeoutMs) const {
    HookAnswer answer;
    int port = 0;
    std::uint32_t pid = 0;
    // Without a port file nothing is sent; ran stays false and exitCode stays -1.
    if (!readPortFile(port, pid)) {
        answer.text = "no port file in " + folder_;
        return answer;
    }
    std::string request = event;
    for (const auto& value : values)
        request += "\t" + escapeValue(value);
    request += "\n";
    try {
        Poco::Net::StreamSocket socket(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        // Timespan takes seconds and microseconds: 60000 ms gives 60 s and 0 µs, 2500 ms gives 2 s
        // and 500000 µs.
        socket.setReceiveTimeout(Poco::Timespan(timeoutMs / 1000, (timeoutMs % 1000) * 1000));
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        std::string line;
        char c = 0;
        // One byte at a time, so the read stops right at the newline; if the peer closes first,
        // the part read so far becomes the answer.
        while (socket.receiveBytes(&c, 1) == 1 && c != '\n')
            line += c;
        answer.text = line;
    } catch (const Poco::Exception& e) {
        answer.text = "no answer: " + e.displayText();
        return answer;
    }
    // "exit 3" gives ran true and exitCode 3; any other answer, such as an error line, leaves ran
    // false and exitCode -1.
    if (answer.text.rfind("exit ", 0) == 0) {
        answer.ran = true;
        answer.exitCode = std::stoi(answer.text.substr(5));
    }
    return answer;
}

} // namespace testsupport
