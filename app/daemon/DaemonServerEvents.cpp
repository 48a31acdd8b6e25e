/*
 * Handles the VirtualHere server's events relayed to the daemon. The event name picks a group.
 * Client connect and disconnect events set the connection id, the connected flag and every entry's
 * state. Any other name is a device event, which adds, updates or removes one listed entry built
 * from the message's arguments, and adding a new entry first checks that the replies still fit a
 * frame. Each handled event queues at most one status record, and handleServerEvent answers every
 * event with buildReply, which carries the oldest queued record.
 */
#include "app/daemon/DaemonServerEvents.h"

#include "app/daemon/DaemonDevices.h"
#include "app/daemon/DaemonReplies.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/ReplyBudget.h"
#include "app/daemon/RequiredKeys.h"
#include "app/daemon/ServerEventArguments.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHClock.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <memory>

namespace zon {

namespace {

// Naming a new device: tries while the name is still the fallback for an unknown device.
constexpr int namingTries = 3;
// With 3 tries and a 20 ms pause after each unnamed result, a device that stays unnamed delays its
// event by at most 60 ms.
constexpr int namingPauseMs = 20;
const std::string unnamedMark = "USB Device (0x";

void onClientConnect(const ZonMessage& message, std::int64_t tunnelConnectTime) {
    ServerEventArguments<VHEventGroup::ClientConnect> values;
    // When the arguments cannot be read, nothing changes and no record is queued.
    if (!values.read(message))
        return;
    const std::string& clientIp = values.text<msgkey::kVHClientIP>();
    const int connectionId = values.number<msgkey::kVHConnectionID>();

    // The id is kept so that a later disconnect of an older connection can be told apart from this
    // one.
    vhConnectionId = connectionId;
    VHGlobalUsbEntryList::setAllExported();
    onVHClientConnected(false);
    vhClntConnected = true;
    const std::int64_t elapsed = vhTickMilliseconds() - tunnelConnectTime;
    // For example, an elapsed 2345 ms prints as "2.3s": 2345 / 1000 gives 2, and 2345 % 1000 / 100
    // gives 3. The tenths are cut, not rounded.
    addStatusRecord(StatusInformation, 0,
                    "Client connected: " + clientIp + ", conn " + std::to_string(connectionId) +
                        ", took " + std::to_string(elapsed / 1000) + "." +
                        std::to_string(elapsed % 1000 / 100) + "s");
}

// True when the disconnect was taken, so that its reply is logged.
bool onClientDisconnect(const ZonMessage& message) {
    ServerEventArguments<VHEventGroup::ClientDisconnect> values;
    if (!values.read(message))
        return false;
    const std::string& clientIp = values.text<msgkey::kVHClientIP>();
    const int connectionId = values.number<msgkey::kVHConnectionID>();
    const std::string& reason = values.text<msgkey::kVHReason>();

    logDebugThroughLogger("   Client " + clientIp + ", conn " + std::to_string(connectionId) +
                          " disconnected, reason " + reason);
    // A disconnect for another id belongs to a connection that was replaced, so the current
    // connection's state is kept. It still counts as taken, so its reply is logged.
    if (connectionId != vhConnectionId) {
        addStatusRecord(StatusSilent, 0, "Previous VH connection disconnected");
        return true;
    }
    addStatusRecord(StatusSilent, VHErrorUnspecified, "Client disconnected");
    vhConnectionId = -1;
    vhClntConnected = false;
    VHGlobalUsbEntryList::setAllDiscovered();
    onVHClientDisconnected(false);
    return true;
}

struct DeviceEvent {
    std::string event;
    std::string address;
    int productId;
    int vendorId;
    std::string path;
};

std::unique_ptr<VHUsbEntry> newEntry(const DeviceEvent& device) {
    return std::make_unique<VHUsbEntry>(device.vendorId, device.productId, device.address,
                                        device.path);
}

StatusRecord information(std::string text) {
    return StatusRecord{0, StatusInformation, std::move(text)};
}

// Lists the entry and answers the record of `addedText`, built while the entry was still at hand;
// a refused entry is described and then discarded. An entry that would take a reply past the
// frame limit is refused with an error record, so that the list already held is served still.
StatusRecord addEntry(std::unique_ptr<VHUsbEntry> entry, std::string addedText,
                      const DaemonEnvironment& environment) {
    // Only an entry whose vendor and product ids are not yet listed is checked for room, because
    // an entry with listed ids is not added anyway, as the last record reports.
    if (vhDeviceList.findByIds(entry->vendorId(), entry->productId()) == nullptr &&
        !replyHasRoomFor(*entry, environment))
        return StatusRecord{VHErrorDeviceListFull, StatusError,
                            "Device list full, replies are limited to " +
                                std::to_string(maxFrameLength) +
                                " bytes, not added: " + entry->describe()};
    // The entry is passed as an lvalue, so add takes it by reference. When add returns false, the
    // entry is still here for describe below.
    if (vhDeviceList.add(entry))
        return information(std::move(addedText));
    return information("Device already listed with same ids, not added: " + entry->describe());
}

StatusRecord onEnumeration(const DeviceEvent& device, const DaemonEnvironment& environment) {
    // An enumeration for a listed address replaces that entry. The old entry is logged and
    // unlinked before the room check, and a fresh entry takes its place.
    if (hasDevice(device.address)) {
        logDebugThroughLogger("Found device in list: " + findDevice(device.address)->describe());
        removeDevice(device.address);
    }
    std::unique_ptr<VHUsbEntry> entry = newEntry(device);
    // Stops at the first name without the fallback mark. If every try returns the fallback, the
    // last name is kept and the device is still listed.
    for (int attempt = 0; attempt < namingTries; ++attempt) {
        entry->setPrettyName(
            environment.deviceName(device.vendorId, device.productId, device.address, device.path));
        if (entry->prettyName().find(unnamedMark) == std::string::npos)
            break;
        environment.sleep(namingPauseMs);
    }
    std::string added = "Pushed new device into list: " + entry->describe();
    return addEntry(std::move(entry), std::move(added), environment);
}

std::string onDeviceUnplug(const DeviceEvent& device) {
    // The unlinked entry is destroyed on return. An unknown address is not an error and still
    // gives an information record.
    const std::unique_ptr<VHUsbEntry> entry = removeDevice(device.address);
    if (!entry)
        return "Deleting unplugged device, device already removed";
    return "Deleting unplugged device: " + entry->describe();
}

StatusRecord onBind(const DeviceEvent& device, const DaemonEnvironment& environment) {
    // A listed device only changes state. An unknown one is added already bound, so a bind that
    // arrives without an enumeration still lists the device.
    if (VHUsbEntry* listed = findDevice(device.address)) {
        listed->setState(VHDevBound);
        return information("Set device to 'bound' (onBind): " + listed->describe());
    }
    std::unique_ptr<VHUsbEntry> entry = newEntry(device);
    entry->setState(VHDevBound);
    std::string added = "Added new bound device into list (onBind): " + entry->describe();
    return addEntry(std::move(entry), std::move(added), environment);
}

StatusRecord onUnbind(const DeviceEvent& device, const DaemonEnvironment& environment) {
    if (VHUsbEntry* listed = findDevice(device.address)) {
        // A listed device goes back to exported. An unknown one is added in the state that a new
        // entry starts in.
        listed->setState(VHDevExported);
        return information("Updated device in list (unbind): " + listed->describe());
    }
    std::unique_ptr<VHUsbEntry> entry = newEntry(device);
    std::string added = "Added new exported device into list (unbind): " + entry->describe();
    return addEntry(std::move(entry), std::move(added), environment);
}

void onDeviceEvent(const ZonMessage& message, std::string event,
                   const DaemonEnvironment& environment) {
    ServerEventArguments<VHEventGroup::Device> values;
    if (!values.read(message))
        return;
    const DeviceEvent device{std::move(event), values.text<msgkey::kVHDevAddress>(),
                             values.number<msgkey::kVHDevProductId>(),
                             values.number<msgkey::kVHDevVendorId>(),
                             values.text<msgkey::kVHDevPath>()};
    topicDebug(topic::VH, "Received VH Server command: '" + device.event + "', address '" +
                              device.address + "', vendor id: '" +
                              toHexString(static_cast<std::uint32_t>(device.vendorId)) +
                              "' , product id: '" +
                              toHexString(static_cast<std::uint32_t>(device.productId)) + "'");
    // A device event with any other name keeps this empty information record, and that record is
    // still queued.
    StatusRecord record = information(std::string());
    if (device.event == "onEnumeration")
        record = onEnumeration(device, environment);
    else if (device.event == "onDeviceUnplug")
        record = information(onDeviceUnplug(device));
    else if (device.event == "onBind")
        record = onBind(device, environment);
    else if (device.event == "onUnbind")
        record = onUnbind(device, environment);
    // addStatusRecord takes the type before the code, while StatusRecord holds the code first.
    addStatusRecord(record.type, record.code, std::move(record.text));
}

// Any other name than the client events' is taken as a device event.
VHEventGroup groupOf(const std::string& event) {
    // A name missing from the server-event table falls to the device group too.
    const VHEventEntry* known = findVHServerEvent(event);
    return known == nullptr ? VHEventGroup::Device : known->group;
}

} // namespace

std::string handleServerEvent(const ZonMessage& message, std::int64_t tunnelConnectTime,
                              const DaemonEnvironment& environment) {
    std::optional<std::string> event = requiredString(message, msgkey::kVHSvrEvent);
    // Without an event name, Device only gives the group a value; the first branch below handles
    // that case.
    const VHEventGroup group = event ? groupOf(*event) : VHEventGroup::Device;
    if (!event) {
        addParameterMissingRecord("Start server command");
    } else if (group == VHEventGroup::ClientConnect) {
        onClientConnect(message, tunnelConnectTime);
    } else if (group == VHEventGroup::ClientDisconnect) {
        // Only a taken disconnect has its reply logged. A disconnect whose arguments cannot be
        // read falls through to the plain reply at the end.
        if (onClientDisconnect(message)) {
            std::string reply = buildReply();
            logDebugThroughLogger("   Sending " + reply);
            return reply;
        }
    } else {
        onDeviceEvent(message, std::move(*event), environment);
    }
    return buildReply();
}

} // namespace zon
