/*
 * Runs the command-mode commands named by element 0. status, list, connect and disconnect each
 * build one request message, exchange it with the daemon through the link client and log what
 * comes back; listUSB instead enumerates this machine's USB controllers. A missing daemon reply or
 * a failed enumeration ends the process at once through std::exit with the command's own exit
 * code. runCommand therefore returns only after a reply, on a usage error, or for an empty or
 * unknown command.
 */
#include "app/command/CommandMode.h"

#include "app/ExitCodes.h"
#include "app/link/LinkClient.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "common/virtualhere/usb/UsbEnumeration.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/Version.h"
#include "runtime/ZonMessage.h"

#include <Poco/Util/Application.h>

#include <cstdlib>

namespace zon {

namespace {

// Sends one request; without a reply the run ends with `unreachableExit`.
std::string exchange(const ZonMessage& message, bool reportErrors, int unreachableExit) {
    // std::exit leaves from here, so no code of the calling command runs after a failed exchange.
    std::string reply;
    if (!sendRequest(message.toString(), reply, reportErrors)) {
        topicDebug(topic::VH, std::string(morvikProgramName) + " down");
        std::exit(unreachableExit);
    }
    return reply;
}

int statusCommand() {
    // The exchange runs with error reporting off, unlike list, connect and disconnect; the reply
    // is only logged, and the exit code is 0 whatever it holds.
    const ZonMessage message(static_cast<int>(ZonMessageType::MORVIK_STATUS_REQUEST));
    topicTrace(topic::VH, "Sending status request " + message.toString());
    const std::string reply = exchange(message, false, exitStatusUnreachable);
    topicDebug(topic::VH, "Received " + reply);
    return 0;
}

int listCommand() {
    const ZonMessage message(static_cast<int>(ZonMessageType::VH_LIST_DEVICES));
    topicTrace(topic::VH, "Sending list devices request " + message.toString());
    // The reply text is read back into a message; a nonzero error code is only logged, and the
    // list is still loaded and dumped with exit code 0.
    const ZonMessage reply(exchange(message, true, exitListUnreachable));
    if (reply.getInt(msgkey::kVHErrCode) != 0)
        logError(std::string(morvikProgramName) +
                 ": Error getting VH device list: " + reply.getString(msgkey::kVHErrMsg));
    // The change lists are not used here; they go with the run.
    VHUsbEntries disconnected;
    VHUsbEntries released;
    VHUsbEntries bound;
    // The result of loadList decides only the debug line; the dump below runs either way.
    if (VHGlobalUsbEntryList::loadList(reply, disconnected, released, bound, {}))
        topicDebug(topic::VH, std::string(morvikProgramName) + ": Loaded new device list");
    vhDeviceList.dump(false);
    return 0;
}

// `connect` and `disconnect`: exactly one device address, sent unchanged.
int deviceCommand(const std::vector<std::string>& args, ZonMessageType type, const char* verb,
                  int unreachableExit) {
    ZonMessage message(static_cast<int>(type));
    // For example, "connect" alone (size 1) logs "Argument missing" and "connect a b" (size 3)
    // logs "Additional argument(s)"; either way nothing is sent.
    if (args.size() != 2) {
        logCritical(std::string("VHServer: ") +
                    (args.size() > 2 ? "Additional argument(s)" : "Argument missing") + ", cmd '" +
                    args[0] + "', need <cmd, addr>");
        return Poco::Util::Application::EXIT_USAGE;
    }
    // The address is not checked here; it goes into the message as typed.
    message.setString(msgkey::kVHDevAddress, args[1]);
    topicTrace(topic::VH, std::string("Sending ") + verb + " device request " + message.toString());
    const std::string reply = exchange(message, true, unreachableExit);
    topicDebug(topic::VH, "Received " + reply);
    return 0;
}

// The devices of this machine, one line each on standard output.
int listUsbCommand() {
    // exitEnumerationFailed is -1, which the process reports as 255.
    if (!enumerateHostControllers()) {
        logError("Enumerate HostController failed");
        std::exit(exitEnumerationFailed);
    }
    localUsbCache.dump(true);
    return 0;
}

} // namespace

int runCommand(const std::vector<std::string>& args) {
    // An empty argument list is not an error: it does nothing and answers 0.
    if (args.empty())
        return 0;
    const std::string& command = args[0];
    // The names are compared exactly, so "Status" or "listusb" fall through to the unknown case.
    if (command == "status")
        return statusCommand();
    if (command == "list")
        return listCommand();
    if (command == "connect")
        return deviceCommand(args, ZonMessageType::VH_CONNECT_DEVICE, "connect",
                             exitConnectUnreachable);
    if (command == "disconnect")
        return deviceCommand(args, ZonMessageType::VH_DISCONNECT_DEVICE, "disconnect",
                             exitDisconnectUnreachable);
    if (command == "listUSB")
        return listUsbCommand();
    // A command that is not known does nothing.
    return 0;
}

} // namespace zon
