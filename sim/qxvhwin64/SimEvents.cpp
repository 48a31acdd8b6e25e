/*
 * Maps each control-channel word to its SimEvent in one fixed table. findEvent scans that table in
 * order and returns a pointer into static storage that stays valid for the program's whole run.
 */
#include "SimEvents.h"

namespace qxvh {

namespace {

// All five device events share this one list, so their values always come as address, product id,
// vendor id, path.
const std::vector<const char*> deviceValues{"$ADDRESS$", "$PRODUCT_ID$", "$VENDOR_ID$",
                                            "$DEVPATH$"};

const SimEvent events[] = {
    {"plug", "onDevicePlug", deviceValues},
    {"enumerate", "onEnumeration", deviceValues},
    {"bind", "onBind", deviceValues},
    {"unbind", "onUnbind", deviceValues},
    {"unplug", "onDeviceUnplug", deviceValues},
    {"connect", "onClientConnect", {"$CLIENT_IP$", "$CONNECTION_ID$"}},
    {"disconnect", "onClientDisconnect", {"$CLIENT_IP$", "$CONNECTION_ID$", "$REASON$"}},
};

} // namespace

const SimEvent* findEvent(const std::string& name) {
    // The match is exact and case-sensitive, so "Plug" finds nothing and gives null.
    for (const SimEvent& event : events)
        if (name == event.name)
            return &event;
    return nullptr;
}

} // namespace qxvh
