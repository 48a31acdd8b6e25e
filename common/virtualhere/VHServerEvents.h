// The VirtualHere server's events and their arguments: the one description that the hook lines
// of vhserver.cnf, the event forwarder (the command mode) and the daemon's reading of the event
// message all follow. An argument is one row: its place in the event's argument list, its
// message key, the forwarder's check of its text, its placeholder on the hook line, and how its
// value goes into the message. The table is constant data, ready before the first instruction
// of an event run.
#pragma once

#include "common/virtualhere/VHArgumentValidation.h"

#include <cstddef>
#include <string>

namespace zon {

// How an argument's value goes into the event message and is read back from it.
enum class VHEventValue {
    Text,    // its text, read back as a text
    Decimal, // its text, read back as a 32-bit integer
    Hex,     // the integer that "%x" reads from its text, read back as a 32-bit integer
};

struct VHEventArgument {
    const char* key;         // the message key
    VHArgumentKind kind;     // the check of the text, in the forwarder and for a text in the daemon
    const char* placeholder; // what the server fills in on the hook line, e.g. "$ADDRESS$"
    VHEventValue value;
};

// The argument lists: the events of one group take the same arguments.
enum class VHEventGroup { Device, ClientConnect, ClientDisconnect };

struct VHEventEntry {
    const char* name;
    VHEventGroup group;
    bool hooked; // vhserver.cnf has a hook line for it
};

// A constant table's rows.
template <typename Row> struct VHTableRows {
    const Row* first;
    std::size_t count;

    constexpr const Row* begin() const { return first; }
    constexpr const Row* end() const { return first + count; }
};

// A group's arguments, in the order in which the server passes them after the event name.
struct VHEventShape {
    VHEventGroup group;
    VHTableRows<VHEventArgument> arguments;
};

// The events that the server runs the program with: those with a hook line first, in the order
// of their lines in vhserver.cnf.
VHTableRows<VHEventEntry> vhServerEvents();

// The event of that name; null for any other text.
const VHEventEntry* findVHServerEvent(const std::string& name);

// A group's argument list.
const VHEventShape& vhEventShape(VHEventGroup group);

// The first argument, of any group, that goes under `key`; null when none does.
const VHEventArgument* findVHEventArgument(const char* key);

} // namespace zon
