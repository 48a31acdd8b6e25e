// How a listening socket keeps its address to itself. On Linux, binding with address reuse
// (SO_REUSEADDR) lets a listener bind again at once after a restart and still refuses a second
// listener on the address. On Windows the same option lets any later socket that also asks for it
// bind the address and take its connections; there the listener asks for exclusive use
// (SO_EXCLUSIVEADDRUSE) instead and binds without address reuse.
#pragma once

namespace platform {

// A socket option as the system's setsockopt takes it.
struct SocketOption {
    int level = 0;
    int name = 0;
};

// True when a listening socket must set `option` (to 1) before its bind and then bind without
// address reuse; false when binding with address reuse already keeps the address to it.
bool exclusiveListenOption(SocketOption& option);

} // namespace platform
