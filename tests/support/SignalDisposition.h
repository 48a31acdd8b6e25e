// What a process of the Linux host has done with a signal, read from its status in /proc.
#pragma once

#include <cstdint>

namespace testsupport {

// True once the process ignores the signal or has a handler of its own for it (a shell's trap).
bool signalSetAside(std::uint32_t pid, int signal);

} // namespace testsupport
