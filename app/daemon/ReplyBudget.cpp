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

// The bytes of a name in a reply, without its quotes.
std::size_t nameBytes(std::size_t jsonSize) {
    return jsonSize < 2 ? 0 : jsonSize - 2;
}

} // namespace

bool replyHasRoomFor(const VHUsbEntry& entry, const DaemonEnvironment& environment) {
    // Addresses and the other texts of requests pass the input checks: printable ASCII, in which
    // the message escapes a byte as two at most. A name counts at least as much, so that the
    // record of a device refused with such a name fits as well. A record that a later request
    // pushes names a device listed then: the longest name listed now, or the entry's. Records
    // already queued count as they are (replyOverheadBound), also once their device is gone.
    const std::size_t checkedText = 2 * VHSupport::maxInputLength;
    const std::size_t name = nameBytes(jsonTextSizeBound(entry.prettyName()));
    const std::size_t listedName = nameBytes(vhDeviceList.longestNameJsonSize());
    const std::size_t recordText = 2 + 2 * (VHSupport::maxInputLength + recordWords) +
                                   std::max({checkedText, listedName, name});
    const std::size_t devices = vhDeviceList.jsonSizeBound() + 1 + entry.jsonSizeBound();
    return replyOverheadBound(environment, recordText) + devices <=
           static_cast<std::size_t>(maxFrameLength);
}

} // namespace zon
