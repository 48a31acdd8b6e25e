// The forwarder of the VirtualHere server's events: checks the arguments, sends one event
// message to the daemon and ends the run with the exit code that the server reads.
#include "app/command/VHServerEvent.h"

#include "app/ExitCodes.h"
#include "app/link/LinkClient.h"
#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHServerEvents.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/Version.h"
#include "runtime/ZonMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zon {

namespace {

// What the forwarder does per group, beside the group's arguments (VHServerEvents.h).
struct EventGroup {
    // Text appended after the event name in the first trace line, e.g. "Received event from
    // vhserver 'name' (1), args:".
    const char* traceMark;
    // Answered when the argument count is wrong.
    int countExit;
    // Answered when the daemon gives no reply.
    int unreachableExit;
    // Whether the daemon's reply is logged at debug level; off only for client disconnect.
    bool logReply;
    const char* untracedKey; // the argument left out of the trace lines, or null
};

// Also the group that groupRun falls back to for any value it does not match.
constexpr EventGroup deviceEvent{"' (1), args:", exitDeviceEventArgCount,
                                 exitDeviceEventUnreachable, true, nullptr};

// The connection id is set in the message but left out of the trace lines.
constexpr EventGroup clientConnect{"' (2), args:", exitClientConnectArgCount,
                                   exitClientConnectUnreachable, true, msgkey::kVHConnectionID};

constexpr EventGroup clientDisconnect{"' (3), args:", exitClientDisconnectArgCount,
                                      exitClientDisconnectUnreachable, false, nullptr};

// The Device case breaks out of the switch to the shared return, so an out-of-range group value
// also yields deviceEvent.
const EventGroup& groupRun(VHEventGroup group) {
    switch (group) {
    case VHEventGroup::ClientConnect:
        return clientConnect;
    case VHEventGroup::ClientDisconnect:
        return clientDisconnect;
    case VHEventGroup::Device:
        break;
    }
    return deviceEvent;
}

} // namespace

bool isVHServerEvent(const std::string& text) {
    return findVHServerEvent(text) != nullptr;
}

bool checkEventArgCount(const std::vector<std::string>& args, std::size_t needed) {
    // The sense is inverted: true means the count is wrong, false that it matches.
    if (args.size() == needed)
        return false;
    const std::string event = args.empty() ? std::string() : args[0];
    if (args.size() < needed)
        topicCritical(topic::VH, "VHServer: Argument(s) missing, cmd '" + event + "', need " +
                                     std::to_string(needed) + " parameters");
    else
        topicCritical(topic::VH, "VHServer event: Too many arguments, cmd '" + event + "', need " +
                                     std::to_string(needed) + " parameters");
    std::string joined;
    for (const auto& arg : args)
        joined += " " + arg;
    topicCritical(topic::VH, "VHServer event: Called with:" + joined);
    return true;
}

// "%x" reads leading hex digits with an optional 0x prefix, e.g. "0x1a" gives 26; the unsigned
// value is cast, so "ffffffff" gives -1. Text without a hex digit gives 0, the same as "0".
std::int32_t readHexId(const std::string& text) {
    unsigned int value = 0;
    if (std::sscanf(text.c_str(), "%x", &value) != 1)
        return 0;
    return static_cast<std::int32_t>(value);
}

int forwardVHServerEvent(const VHEventEntry& known, const std::vector<std::string>& args) {
    // at() throws std::out_of_range on an empty list instead of reading past it.
    const std::string& event = args.at(0);
    if (!VHSupport::validateInput(event, VHArgumentKind::Command))
        return exitInvalidArgument;
    const EventGroup& group = groupRun(known.group);
    const VHTableRows<VHEventArgument>& arguments = vhEventShape(known.group).arguments;
    // One more than the group's argument count because element 0 is the event name, e.g. three
    // arguments need four elements.
    if (checkEventArgCount(args, arguments.count + 1))
        return group.countExit;

    topicTrace(topic::VH, "Received event from vhserver '" + event + group.traceMark);
    ZonMessage message(static_cast<int>(ZonMessageType::VH_SERVER_EVENT));
    message.setString(msgkey::kVHSvrEvent, event);
    topicTrace(topic::VH, "    " + event);
    // Arguments are checked in order and the first refused one ends the run; sending comes after
    // the loop, so nothing reaches the daemon then.
    for (std::size_t i = 0; i < arguments.count; ++i) {
        const VHEventArgument& argument = arguments.first[i];
        const std::string& text = args[i + 1];
        if (!VHSupport::validateInput(text, argument.kind))
            return exitInvalidArgument;
        // Hex arguments are stored as a 64-bit integer taken from the 32-bit value readHexId
        // answers.
        if (argument.value == VHEventValue::Hex)
            message.setInt64(argument.key, readHexId(text));
        else
            message.setString(argument.key, text);
        if (group.untracedKey == nullptr || std::strcmp(group.untracedKey, argument.key) != 0)
            topicTrace(topic::VH, "    " + text);
    }

    std::string reply;
    if (!sendRequest(message.toString(), reply, true)) {
        topicDebug(topic::VH, std::string(morvikProgramName) + " down");
        return group.unreachableExit;
    }
    if (group.logReply)
        topicDebug(topic::VH, "Received " + reply);
    // Any reply counts as success; its content is not checked.
    return 0;
}

} // namespace zon
