// Names that a process holds while it runs and that go with it, also when it ends abruptly: a
// mark that other processes can look for, or a lock that one process at a time holds.
//
// On Windows a named mutex in the global namespace, so that the processes of every session see
// it (any user may make one there; a name held by another user reads as held). On the Linux host
// an abstract local socket of the network namespace, within the process scope
// (platform/process/ProcessTable.h), so that the processes of tests that run at the same time
// stay apart.
//
// Any process may make a name first, so a lock that other runs wait for is taken guarded: only an
// elevated process can take it, and a name that a process without rights made is not taken for
// held. On Windows the mutex is owned by the administrators and open to none but them and the
// system, so that no other process can keep it alive with a handle of its own either; on the
// host the name counts as held only when a process of the superuser holds it.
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

    // What a guarded take found.
    enum class Guarded {
        // This hold holds the name (also when it held it already).
        Taken,
        // An elevated process holds it.
        Held,
        // No hold here can be guarded: this process is not elevated, or a process without rights
        // has the name (or a name of another kind).
        Unguarded,
    };
    // Takes `name` guarded, as a lock of the elevated processes. Every process takes a given
    // name the same way: guarded, or with `take`.
    Guarded takeGuarded(const std::string& name);

private:
    std::intptr_t handle_ = -1;
};

// Whether a process holds `name`.
bool isNameHeld(const std::string& name);

} // namespace platform
