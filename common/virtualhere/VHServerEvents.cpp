/*
 * Holds the table of the server's ten events, the lookups over it and over the groups' argument
 * lists, and compile-time checks that those lists keep the rules their readers need.
 * vhServerEvents hands out the event table as rows. findVHServerEvent matches an event by its
 * exact name. findVHEventArgument searches the groups in order and returns the first row with the
 * key. The static_asserts stop the build when a table change breaks a rule, so a first match is
 * never ambiguous.
 */
#include "common/virtualhere/VHServerEvents.h"

#include "runtime/MessageVocabulary.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace zon {

namespace {

// The six hooked events stand before the four unhooked ones; an entry's group picks its argument
// list through vhEventShape.
constexpr VHEventEntry events[] = {
    {"onBind", VHEventGroup::Device, true},
    {"onEnumeration", VHEventGroup::Device, true},
    {"onUnbind", VHEventGroup::Device, true},
    {"onDeviceUnplug", VHEventGroup::Device, true},
    {"onClientConnect", VHEventGroup::ClientConnect, true},
    {"onClientDisconnect", VHEventGroup::ClientDisconnect, true},
    {"onReset", VHEventGroup::Device, false},
    {"onPassToKernel", VHEventGroup::Device, false},
    {"onClearHalt", VHEventGroup::Device, false},
    {"onResetEp", VHEventGroup::Device, false},
};

// The daemon reads and checks a key by its first row (findVHEventArgument), and the server
// fills a placeholder wherever it stands on the line: so a key means the same in every group,
// and a placeholder stands once in a group.
constexpr bool keysAgreeAndPlaceholdersDiffer() {
    for (const VHEventShape& shape : vhEventShapes) {
        const VHTableRows<VHEventArgument>& rows = shape.arguments;
        // Every pair of rows in one group is compared once (j starts past i), so a group may not
        // repeat a placeholder or a key.
        for (std::size_t i = 0; i < rows.count; ++i) {
            const VHEventArgument& argument = rows.first[i];
            for (std::size_t j = i + 1; j < rows.count; ++j)
                if (std::string_view(argument.placeholder) == rows.first[j].placeholder ||
                    std::string_view(argument.key) == rows.first[j].key)
                    return false;
            // Each row is also checked against every row of every group, itself included, which
            // always agrees: a key shared across groups, as the client IP is, must have the same
            // kind and value everywhere.
            for (const VHEventShape& other : vhEventShapes)
                for (const VHEventArgument& row : other.arguments)
                    if (std::string_view(argument.key) == row.key &&
                        (argument.kind != row.kind || argument.value != row.value))
                        return false;
        }
    }
    return true;
}
static_assert(keysAgreeAndPlaceholdersDiffer());

// vhEventShape indexes vhEventShapes by the group's number, so entry i must hold group i; for
// example, ClientDisconnect, which is 2, must be the third entry.
constexpr bool shapesInGroupOrder() {
    for (std::size_t i = 0; i < std::size(vhEventShapes); ++i)
        if (static_cast<std::size_t>(vhEventShapes[i].group) != i)
            return false;
    return true;
}
static_assert(shapesInGroupOrder());

} // namespace

VHTableRows<VHEventEntry> vhServerEvents() {
    return {events, std::size(events)};
}

// This is a linear, case-sensitive comparison of the whole name, so "onbind" finds nothing.
const VHEventEntry* findVHServerEvent(const std::string& name) {
    for (const VHEventEntry& event : events)
        if (name == event.name)
            return &event;
    return nullptr;
}

// `key` must be non-null for strcmp. Because shared keys agree in kind and value, the first match
// serves for any group.
const VHEventArgument* findVHEventArgument(const char* key) {
    for (const VHEventShape& shape : vhEventShapes)
        for (const VHEventArgument& argument : shape.arguments)
            if (std::strcmp(argument.key, key) == 0)
                return &argument;
    return nullptr;
}

} // namespace zon
