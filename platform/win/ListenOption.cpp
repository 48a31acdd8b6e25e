/*
 * Answers SO_EXCLUSIVEADDRUSE at socket level as the exclusive listening option, always available.
 */
#include "platform/ListenOption.h"

#include <winsock2.h>

namespace platform {

bool exclusiveListenOption(SocketOption& option) {
    option.level = SOL_SOCKET;
    option.name = SO_EXCLUSIVEADDRUSE;
    return true;
}

} // namespace platform
