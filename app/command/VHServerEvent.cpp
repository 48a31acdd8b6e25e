// The forwarder of the VirtualHere server's events: checks the arguments, sends one event
// message to the daemon and ends the run with the exit code that the server reads.
#include "app/command/VHServerEvent.h"

#include "app/ExitCodes.h"
#include "app/link/LinkClient.h"
#include "common/virtualhere/VHArgumentValidation.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/Version.h"
#include "runtime/ZonMessage.h"

#include <cstdio>
#include <cstdlib>

namespace zon {

namespace {

struct EventArgument {
    VHArgumentKind kind;
    const char* key;
    bool isId;   // read with "%x" into an integer
    bool traced; // written to the trace line
};

struct EventGroup {
    const char* traceMark;
    std::size_t needed;
    int countExit;
    int unreachableExit;
    bool logReply;
    std::vector<EventArgument> arguments;
};

const EventGroup deviceEvent{"' (1), args:",
                             5,
                             exitDeviceEventArgCount,
                             exitDeviceEventUnreachable,
                             true,
                             {{VHArgumentKind::DevAddress, msgkey::kVHDevAddress, false, true},
                              {VHArgumentKind::ProductId, msgkey::kVHDevProductId, true, true},
                              {VHArgumentKind::VendorId, msgkey::kVHDevVendorId, true, true},
                              {VHArgumentKind::DevPath, msgkey::kVHDevPath, false, true}}};

const EventGroup clientConnect{"' (2), args:",
                               3,
                               exitClientConnectArgCount,
                               exitClientConnectUnreachable,
                               true,
                               {{VHArgumentKind::ClientIp, msgkey::kVHClientIP, false, true},
                                {VHArgumentKind::ConnId, msgkey::kVHConnectionID, false, false}}};

const EventGroup clientDisconnect{
    "' (3), args:",
    4,
    exitClientDisconnectArgCount,
    exitClientDisconnectUnreachable,
    false,
    {{VHArgumentKind::ClientIp, msgkey::kVHClientIP, false, true},
     {VHArgumentKind::ConnId, msgkey::kVHConnectionID, false, true},
     {VHArgumentKind::DisconnectReason, msgkey::kVHReason, false, true}}};

const EventGroup* findGroup(const std::string& event) {
    static const char* const deviceEvents[] = {"onBind",    "onEnumeration",  "onDeviceUnplug",
                                               "onReset",   "onPassToKernel", "onClearHalt",
                                               "onResetEp", "onUnbind"};
    for (const char* name : deviceEvents)
        if (event == name)
            return &deviceEvent;
    if (event == "onClientConnect")
        return &clientConnect;
    if (event == "onClientDisconnect")
        return &clientDisconnect;
    return nullptr;
}

} // namespace

bool isVHServerEvent(const std::string& text) {
    return findGroup(text) != nullptr;
}

bool checkEventArgCount(const std::vector<std::string>& args, std::size_t needed) {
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

std::int32_t readHexId(const std::string& text) {
    unsigned int value = 0;
    if (std::sscanf(text.c_str(), "%x", &value) != 1)
        return 0;
    return static_cast<std::int32_t>(value);
}

int forwardVHServerEvent(const std::vector<std::string>& args) {
    const std::string& event = args.at(0);
    VHSupport::validateInput(event, VHArgumentKind::Command);
    const EventGroup* group = findGroup(event);
    if (group == nullptr)
        return 0;
    if (checkEventArgCount(args, group->needed))
        return group->countExit;

    topicTrace(topic::VH, "Received event from vhserver '" + event + group->traceMark);
    ZonMessage message(static_cast<int>(ZonMessageType::VH_SERVER_EVENT));
    message.setString(msgkey::kVHSvrEvent, event);
    topicTrace(topic::VH, "    " + event);
    for (std::size_t i = 0; i < group->arguments.size(); ++i) {
        const EventArgument& argument = group->arguments[i];
        const std::string& text = args[i + 1];
        if (!VHSupport::validateInput(text, argument.kind))
            return exitInvalidArgument;
        if (argument.isId)
            message.setInt64(argument.key, readHexId(text));
        else
            message.setString(argument.key, text);
        if (argument.traced)
            topicTrace(topic::VH, "    " + text);
    }

    std::string reply;
    if (!sendRequest(message.toString(), reply, true)) {
        topicDebug(topic::VH, std::string(morvikProgramName) + " down");
        return group->unreachableExit;
    }
    if (group->logReply)
        topicDebug(topic::VH, "Received " + reply);
    return 0;
}

} // namespace zon
