// The events that tests simulate over the control channel, and the hook line that each makes
// the server run with its values. Nothing here emulates USB: an event is only a name and values.
#pragma once

#include <string>
#include <vector>

namespace qxvh {

struct SimEvent {
    const char* name; // the word of the control channel
    const char* hook; // the key of the hook line in the configuration file
    // The placeholders that the event's values fill, in the order in which they are given.
    std::vector<const char*> placeholders;
};

// plug, enumerate, bind, unbind, unplug (address, product id, vendor id, path), connect (client
// address, connection id), disconnect (client address, connection id, reason); null for any
// other word.
const SimEvent* findEvent(const std::string& name);

} // namespace qxvh
