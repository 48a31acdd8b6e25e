#include "support/SignalDisposition.h"

#include "support/TestSupport.h"

#include <cstdlib>
#include <string>

namespace testsupport {

namespace {

// The signal's bit in the status line `name` ("SigIgn", "SigCgt"), a mask in hexadecimal.
bool maskHas(const std::string& status, const std::string& name, int signal) {
    const auto at = status.find(name + ":\t");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask =
        std::strtoull(status.c_str() + at + name.size() + 2, nullptr, 16);
    return (mask >> (signal - 1) & 1) != 0;
}

} // namespace

bool signalSetAside(std::uint32_t pid, int signal) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    return maskHas(status, "SigIgn", signal) || maskHas(status, "SigCgt", signal);
}

} // namespace testsupport
