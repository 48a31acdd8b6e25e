#include "app/daemon/ReplyBudget.h"

#include "app/daemon/DaemonReplies.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "runtime/JsonTextSize.h"

#include <algorithm>
#include <cstddef>

namespace zon {

namespace {

// The words of the longest record text that a request pushes, besides one device name and one
// address (a device's or a client's): the record's opening and the description's fixed words,
// ids, state name and enabled flag.
constexpr std::size_t recordWords = 256;

// The most bytes that the name of a device let into the list takes in a reply: records that
// describe it may go out later. The input checks do not bound names.
std::size_t longestListedName = 0;

} // namespace

bool replyHasRoomFor(const VHUsbEntry& entry, const DaemonEnvironment& environment) {
    // Addresses and the other texts of requests pass the input checks: printable ASCII, in which
    // the message escapes a byte as two at most. A name counts at least as much, so that the
    // record of a device refused with such a name fits as well.
    const std::size_t checkedText = 2 * VHSupport::maxInputLength;
    const std::size_t name = jsonTextSizeBound(entry.prettyName()) - 2;
    const std::size_t recordText = 2 + 2 * (VHSupport::maxInputLength + recordWords) +
                                   std::max({checkedText, longestListedName, name});
    const std::size_t devices = vhDeviceList.jsonSizeBound() + 1 + entry.jsonSizeBound();
    if (replyOverheadBound(environment, recordText) + devices >
        static_cast<std::size_t>(maxFrameLength))
        return false;
    longestListedName = std::max(longestListedName, name);
    return true;
}

} // namespace zon
