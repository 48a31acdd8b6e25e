// Names that a process holds while it runs and that go with it, also when it ends abruptly: a
// mark that other processes can look for, or a lock that one process at a time holds.
//
// On Windows a named mutex in the global namespace, so that the processes of every session see
// it (any user may make one there; a name held by another user reads as held). On the Linux host
// an abstract local socket of the network namespace, within the process scope
// (platform/process/ProcessTable.h), so that the processes of tests that run at the same time
// stay apart.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class NamedHold {
public:
    NamedHold() = default;
    ~NamedHold();
    NamedHold(const NamedHold&) = delete;
    NamedHold& operator=(const NamedHold&) = delete;

    // Takes `name` when no process holds it; false, with the last error set, when one does or
    // the name cannot be made. A hold that holds a name already keeps it.
    bool take(const std::string& name);
    bool held() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

// Whether a process holds `name`.
bool isNameHeld(const std::string& name);

} // namespace platform
