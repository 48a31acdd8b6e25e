// The client of the stand-in VirtualHere server's control channel (sim/qxvhwin64): sends a
// simulated event with its values and reads the outcome of the hook run that it caused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct HookAnswer {
    // The hook's program ran to its end with `exitCode`.
    bool ran = false;
    int exitCode = -1;
    // The answer line ("exit 0", "error no hook line onDevicePlug", ...) or, when none came,
    // why not.
    std::string text;
};

// The server started with a configuration file in `folder` (ending in the separator) keeps
// its port in "qxvhwin64.port" there.
class SimServerControl {
public:
    explicit SimServerControl(std::string folder) : folder_(std::move(folder)) {}

    // Waits for the port file of a server other than `otherThan` (a process id; 0: any).
    bool waitReady(int timeoutMs = 10000, std::uint32_t otherThan = 0);
    // The server named by the port file; 0 when there is none.
    std::uint32_t serverPid() const;

    // One event (plug, enumerate, bind, unbind, unplug, connect, disconnect) with its values in
    // the order of the hook's placeholders; waits up to `timeoutMs` for the answer.
    HookAnswer send(const std::string& event, const std::vector<std::string>& values,
                    int timeoutMs = 60000) const;

private:
    bool readPortFile(int& port, std::uint32_t& pid) const;
    std::string folder_;
};

} // namespace testsupport
