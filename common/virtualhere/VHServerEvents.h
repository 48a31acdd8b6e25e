// The VirtualHere server's events and their arguments: the one description that the hook lines
// of vhserver.cnf, the event forwarder (the command mode) and the daemon's reading of the event
// message all follow. An argument is one row: its place in the event's argument list, its
// message key, the forwarder's check of its text, its placeholder on the hook line, and how its
// value goes into the message. The table is constant data, ready before the first instruction
// of an event run.
#pragma once

#include "common/virtualhere/VHArgumentValidation.h"
#include "runtime/MessageVocabulary.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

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

// The argument lists stand here so that a lookup in them can run at compile time.
inline constexpr VHEventArgument vhDeviceArguments[] = {
    {msgkey::kVHDevAddress, VHArgumentKind::DevAddress, "$ADDRESS$", VHEventValue::Text},
    {msgkey::kVHDevProductId, VHArgumentKind::ProductId, "$PRODUCT_ID$", VHEventValue::Hex},
    {msgkey::kVHDevVendorId, VHArgumentKind::VendorId, "$VENDOR_ID$", VHEventValue::Hex},
    {msgkey::kVHDevPath, VHArgumentKind::DevPath, "$DEVPATH$", VHEventValue::Text},
};

inline constexpr VHEventArgument vhClientConnectArguments[] = {
    {msgkey::kVHClientIP, VHArgumentKind::ClientIp, "$CLIENT_IP$", VHEventValue::Text},
    {msgkey::kVHConnectionID, VHArgumentKind::ConnId, "$CONNECTION_ID$", VHEventValue::Decimal},
};

inline constexpr VHEventArgument vhClientDisconnectArguments[] = {
    {msgkey::kVHClientIP, VHArgumentKind::ClientIp, "$CLIENT_IP$", VHEventValue::Text},
    {msgkey::kVHConnectionID, VHArgumentKind::ConnId, "$CONNECTION_ID$", VHEventValue::Decimal},
    {msgkey::kVHReason, VHArgumentKind::DisconnectReason, "$REASON$", VHEventValue::Text},
};

// The groups' argument lists, in the order of VHEventGroup.
inline constexpr VHEventShape vhEventShapes[] = {
    {VHEventGroup::Device, {vhDeviceArguments, std::size(vhDeviceArguments)}},
    {VHEventGroup::ClientConnect, {vhClientConnectArguments, std::size(vhClientConnectArguments)}},
    {VHEventGroup::ClientDisconnect,
     {vhClientDisconnectArguments, std::size(vhClientDisconnectArguments)}},
};

// The events that the server runs the program with: those with a hook line first, in the order
// of their lines in vhserver.cnf.
VHTableRows<VHEventEntry> vhServerEvents();

// The event of that name; null for any other text.
const VHEventEntry* findVHServerEvent(const std::string& name);

// A group's argument list.
constexpr const VHEventShape& vhEventShape(VHEventGroup group) {
    return vhEventShapes[static_cast<std::size_t>(group)];
}

// The place of the argument under `key` in the group's list; the list's count when the group
// has no argument under that key. Asked at compile time by the daemon's reader of the event
// message (ServerEventArguments), so that asking a group for a key it lacks does not compile.
constexpr std::size_t vhEventArgumentIndex(VHEventGroup group, std::string_view key) {
    const VHTableRows<VHEventArgument>& rows = vhEventShape(group).arguments;
    std::size_t i = 0;
    while (i < rows.count && key != rows.first[i].key)
        ++i;
    return i;
}

// The first argument, of any group, that goes under `key`; null when none does.
const VHEventArgument* findVHEventArgument(const char* key);

} // namespace zon
