/*
 * The host needs no exclusive option: binding with address reuse suffices.
 */
#include "platform/ListenOption.h"

namespace platform {

bool exclusiveListenOption(SocketOption&) {
    return false;
}

} // namespace platform
