/*
 * Turns one request text into at most one reply. handleRequest parses the message and reads its
 * type, and drops the request with an error line when either step fails. handleMessage then
 * dispatches on the type: server events go to handleServerEvent, connect and disconnect requests
 * change one listed entry's state, and tunnel notices reset or time the client connection. Most
 * branches push a status record that the following buildReply can carry. The handler keeps the
 * time the tunnel last connected, which the client-connect event uses to report how long
 * connecting took.
 */
#include "app/daemon/DaemonRequestHandler.h"

#include "app/daemon/DaemonDevices.h"
#include "app/daemon/DaemonReplies.h"
#include "app/daemon/DaemonServerEvents.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/RequiredKeys.h"
#include "app/daemon/StatusRecords.h"
#include "common/virtualhere/VHClock.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <Poco/Exception.h>

#include <exception>

namespace zon {

DaemonRequestHandler::DaemonRequestHandler(DaemonEnvironment environment, std::string logName)
    : environment_(std::move(environment)), logName_(std::move(logName)),
      tunnelConnectTime_(vhTickMilliseconds()) {}

DaemonRequestResult DaemonRequestHandler::handleRequest(const std::string& text) {
    const ZonMessage message(text);
    int type = 0;
    // An invalid message and an unreadable type end in the same catch, so no record is queued and
    // nothing is sent.
    try {
        if (!message.isValid())
            throw Poco::DataFormatException("no message");
        type = message.getType();
    } catch (const Poco::Exception&) {
        logError("Request without a usable message type dropped, no reply");
        return {};
    }
    // List requests are left out of this debug line; every other type logs its full text.
    if (type != static_cast<int>(ZonMessageType::VH_LIST_DEVICES))
        topicDebug(topic::VH, messageTypeName(type) + " => message: " + text);
    // Any std::exception, Poco's included, drops the reply. Records pushed before the throw stay
    // queued for a later reply.
    try {
        return handleMessage(message, type);
    } catch (const std::exception& e) {
        logError("Request of type " + std::to_string(type) + " failed, no reply: " + e.what());
        return {};
    }
}

DaemonRequestResult DaemonRequestHandler::handleMessage(const ZonMessage& message, int type) {
    DaemonRequestResult result;
    switch (static_cast<ZonMessageType>(type)) {
    case ZonMessageType::VH_SERVER_EVENT:
        result.reply = handleServerEvent(message, tunnelConnectTime_, environment_);
        return result;
    case ZonMessageType::VH_LIST_DEVICES:
        result.reply = buildReply();
        // After a failed start the list reply is the last one, and the caller learns this through
        // lastRequest.
        result.lastRequest = startupStatus != StartupOk;
        return result;
    case ZonMessageType::VH_CONNECT_DEVICE:
        connectDevice(message);
        break;
    case ZonMessageType::VH_DISCONNECT_DEVICE:
        disconnectDevice(message);
        break;
    case ZonMessageType::MORVIK_STATUS_REQUEST:
        // Returns without buildReply, so the status request takes no record from the queue.
        result.reply = statusReply(environment_);
        return result;
    case ZonMessageType::MORVIK_STATUS_TUNNEL_DISCONNECTED:
        topicDebug(topic::VH, "Tunnel disconnected, cleaning state");
        // Entries go back to discovered and the client counts as gone before the record is queued,
        // so the reply built below already shows the reset list.
        VHGlobalUsbEntryList::setAllDiscovered();
        onVHClientDisconnected(true);
        vhClntConnected = false;
        addStatusRecord(StatusInformation, 0, "Tunnel disconnected");
        break;
    case ZonMessageType::MORVIK_STATUS_TUNNEL_CONNECTED:
        // Restarts the clock that the client-connect event measures from, so its "took" time runs
        // from this notice.
        tunnelConnectTime_ = vhTickMilliseconds();
        addStatusRecord(StatusInformation, 0, "Tunnel connected");
        break;
    default:
        addStatusRecord(StatusError, VHErrorUnsupported,
                        "Unsupported message code " + std::to_string(type));
        break;
    }
    // Connect, disconnect, tunnel notices and unknown types fall through to here. Their reply
    // carries the oldest queued record, which is not always the one they just pushed.
    result.reply = buildReply();
    return result;
}

void DaemonRequestHandler::connectDevice(const ZonMessage& message) {
    const std::optional<std::string> address = requiredString(message, msgkey::kVHDevAddress);
    // A missing address queues the parameter-missing record and leaves every entry as it was.
    if (!address) {
        addParameterMissingRecord("Connect VH address");
        return;
    }
    topicDebug(topic::VH, "          Connect device " + *address);
    VHUsbEntry* entry = findDevice(*address);
    if (entry == nullptr) {
        addStatusRecord(StatusError, VHErrorDeviceNotFound, "Can't find device " + *address);
    } else if (entry->state() == VHDevExported || entry->state() == VHDevBindRequested) {
        entry->setState(VHDevBindRequested);
        addStatusRecord(StatusInformation, 0,
                        "Device changed to 'bind-requested' state " + *address);
    } else {
        addStatusRecord(StatusError, VHErrorDeviceNotReady,
                        "Device not in 'exported' state " + *address);
    }
}

void DaemonRequestHandler::disconnectDevice(const ZonMessage& message) {
    const std::optional<std::string> address = requiredString(message, msgkey::kVHDevAddress);
    if (!address) {
        addParameterMissingRecord("Disconnect VH address");
        return;
    }
    topicDebug(topic::VH, logName_ + ": Received disconnect command for device " + *address);
    VHUsbEntry* entry = findDevice(*address);
    if (entry == nullptr) {
        addStatusRecord(StatusError, VHErrorDeviceNotFound,
                        "Can't find device " + *address + " to disconnect");
    } else if (entry->state() == VHDevBound || entry->state() == VHDevBindRequested ||
               entry->state() == VHDevReleaseRequested) {
        entry->setState(VHDevReleaseRequested);
        addStatusRecord(StatusInformation, 0, "Releasing device " + *address);
    } else {
        addStatusRecord(StatusError, VHErrorDeviceNotReady,
                        "Device not in 'bound' state " + *address);
    }
}

} // namespace zon
