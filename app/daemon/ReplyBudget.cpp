#include "app/daemon/ReplyBudget.h"

#include "app/daemon/DaemonReplies.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"

#include <algorithm>
#include <cstddef>

namespace zon {

namespace {

// The words of the longest record text that a request pushes, besides one device name and one
// address (a device's or a client's): the record's opening and the description's fixed words,
// ids, state name and enabled flag.
constexpr std::size_t recordWords = 256;

// The longest name of a device let into the list: records that describe it may go out later.
// Names are printable, but the input checks do not bound them.
std::size_t longestListedName = 0;

} // namespace

bool replyHasRoomFor(const VHUsbEntry& entry, const DaemonEnvironment& environment) {
    const std::size_t nameLength = entry.prettyName().size();
    const std::size_t name = std::max({VHSupport::maxInputLength, longestListedName, nameLength});
    // The texts of these records are printable ASCII, in which the message escapes a byte as two.
    const std::size_t recordText = 2 + 2 * (name + VHSupport::maxInputLength + recordWords);
    const std::size_t devices = vhDeviceList.jsonSizeBound() + 1 + entry.jsonSizeBound();
    if (replyOverheadBound(environment, recordText) + devices >
        static_cast<std::size_t>(maxFrameLength))
        return false;
    longestListedName = std::max(longestListedName, nameLength);
    return true;
}

} // namespace zon
