/*
 * Drives the VirtualHere client through library operations looked up at run time. It builds the
 * client executable, configuration and log paths for initVHClient, asks about the client service,
 * and sends text commands through the library's exec operation. queryVHClientStatus sends "GET
 * CLIENT STATE" and hands the XML reply to parseVHClientState, which stores the first connected
 * server host in a mutex-guarded name. isVHClientResponding and clientModeState build on these to
 * tell whether the client runs.
 */
#include "common/virtualhere/VHClientMode.h"

#include "common/virtualhere/VHErrorTexts.h"
#include "common/virtualhere/VHLibrary.h"
#include "common/virtualhere/VHProgramDir.h"
#include "common/virtualhere/VHSupportState.h"
#include "config/SystemEntries.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/ZonProcess.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeFilter.h>
#include <Poco/DOM/NodeIterator.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace zon::VHSupport {

namespace {

constexpr const char clientUiName[] = "vhui64.exe";
constexpr const char clientStateCommand[] = "GET CLIENT STATE";

// Guards connectedServerName, which parsing writes and vhConnectedServerName reads; readers get a
// copy taken under the lock.
std::mutex serverNameMutex;
std::string connectedServerName;

void setConnectedServerName(const std::string& name) {
    std::lock_guard<std::mutex> lock(serverNameMutex);
    connectedServerName = name;
}

struct FreeReply {
    // Matches the library's malloc allocation of a reply, so the unique_ptr below releases it with
    // free rather than delete.
    void operator()(char* reply) const { std::free(reply); }
};

std::string absolute(const std::string& name) {
    // Relative names resolve against the current working directory at the time of the call. The
    // cached paths below therefore keep whatever folder was current at their first call.
    return Poco::Path(name).makeAbsolute().toString();
}

std::string prefixed(const std::string& text) {
    return vhMessagePrefix() + ": " + text;
}

// The first "connection" element (document order) with a non-empty "hostname" attribute.
std::string firstConnectedHost(const std::string& reply) {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(reply);
    // Walks elements only, in document order, so nested connection elements are seen too. An
    // element without the attribute, or with it empty, is skipped.
    Poco::XML::NodeIterator elements(document, Poco::XML::NodeFilter::SHOW_ELEMENT);
    for (Poco::XML::Node* node = elements.nextNode(); node != nullptr; node = elements.nextNode()) {
        if (node->nodeName() != "connection" || !node->hasAttributes())
            continue;
        const std::string host = static_cast<Poco::XML::Element*>(node)->getAttribute("hostname");
        if (!host.empty())
            return host;
    }
    return "";
}

} // namespace

std::string vhConnectedServerName() {
    std::lock_guard<std::mutex> lock(serverNameMutex);
    return connectedServerName;
}

std::string vhClientUiPath() {
    const std::string installed = vhProgramDir + "../bin/" + clientUiName;
    if (checkFileAttributes(installed, FileExecutable) == FileCheckPassed)
        return Poco::Path(installed).toString();
    return Poco::Path(vhProgramDir + clientUiName).toString();
}

std::string vhClientConfigPath() {
    static const std::string path = absolute("vhclient.cnf");
    return path;
}

std::string vhClientLogPath() {
    // The flag is read on every call, but the static below is fixed by the first call that finds
    // it true.
    if (!vhCreateClientLogEntry.getValue())
        return "";
    static const std::string path =
        checkFileAttributes(absolute("../log/"), FileIsFolder) == FileCheckPassed
            ? absolute("../log/vhclient.log")
            : absolute("vhclient.log");
    return path;
}

bool initVHClient() {
    clearLastError();
    if (!requireEnabled("initVHClient"))
        return false;
    auto clientInit = findOperation<VHcInitFn>(VH_OP_CLIENT_INIT);
    if (clientInit == nullptr)
        return false;
    if (!clientInit(vhClientUiPath().c_str(), vhClientConfigPath().c_str(),
                    vhClientLogPath().c_str())) {
        supportError(std::string(VH_OP_CLIENT_INIT) + " failed");
        return false;
    }
    return true;
}

bool isInstalled() {
    if (!requireEnabled("isInstalled"))
        return false;
    auto installed = findOperation<VHcServiceInstalledFn>(VH_OP_CLIENT_SERVICE_INSTALLED);
    return installed != nullptr && installed();
}

bool isRunning() {
    if (!requireEnabled("isRunning"))
        return false;
    auto running = findOperation<VHcServiceRunningFn>(VH_OP_CLIENT_SERVICE_RUNNING);
    return running != nullptr && running();
}

bool sendVHClientCommand(const std::string& command, std::string& reply, int flag) {
    clearLastError();
    const VHcExecFn exec = vhcExecFn();
    if (!vhEnabled || exec == nullptr) {
        logCritical("VHSupport::sendVHClientCommand: VirtualHere not enabled");
        return false;
    }
    topicTrace(topic::VH, prefixed("Running VirtualHere client command " + command));

    char* answer = nullptr;
    if (exec(command.c_str(), &answer, flag) == 0) {
        // On failure the reply pointer means nothing.
        reply.clear();
        topicDebug(topic::VH, prefixed("Failed VirtualHere client command " + command));
        return false;
    }
    // On success the library allocated the reply with the C runtime's malloc: ours to free.
    const std::unique_ptr<char, FreeReply> owned(answer);
    // A null reply on success becomes an empty string.
    reply.assign(owned != nullptr ? owned.get() : "");
    topicTrace(topic::VH, prefixed("VirtualHere command " + command + ", " + reply));
    return true;
}

bool queryVHClientStatus(std::string& reply) {
    clearLastError();
    if (!vhEnabled) {
        setLastError(VHErrorNotEnabled,
                     "Can't query VH client status, VirtualHere integration is not enabled");
        supportError(vhLastErrorText());
        return false;
    }
    reply.clear();
    // The parse result is not checked: a reply without a connected server still counts as a
    // successful query, with the name left empty.
    if (!sendVHClientCommand(clientStateCommand, reply, 0))
        return false;
    parseVHClientState(reply);
    return true;
}

bool parseVHClientState(const std::string& reply) {
    // Cleared first, so that any failed parse leaves no stale host behind.
    setConnectedServerName("");
    if (reply.empty() || reply[0] != '<')
        return false;
    std::string host;
    try {
        host = firstConnectedHost(reply);
    } catch (const std::exception&) {
        // Malformed XML holds no usable "connection" element either.
    }
    // Malformed XML lands here too, since the caught exception leaves host empty.
    if (host.empty()) {
        setLastErrorCode(VHErrorCantGetServerHostName);
        return false;
    }
    setConnectedServerName(host);
    return true;
}

bool isVHClientResponding(std::string& hostName) {
    const std::string client = vhClientUiPath();
    if (!isProgramRunning(client)) {
        topicDebug(topic::VH, prefixed("VH client not running: " + client));
        return false;
    }
    std::string reply;
    if (!queryVHClientStatus(reply)) {
        topicDebug(topic::VH, prefixed("VH client not responding, " + reply));
        return false;
    }
    // The reply is checked and parsed again here; hostName keeps its old value when no server is
    // named.
    if (reply.empty() || reply[0] != '<')
        return false;
    if (parseVHClientState(reply))
        hostName = vhConnectedServerName();
    // Any occurrence of "state" in the text, attribute names included, counts as an answer.
    return reply.find("state") != std::string::npos;
}

int clientModeState() {
    // An installed service decides alone; the process check is made only when no service is
    // installed.
    if (isInstalled())
        return isRunning() ? VHStateServiceRunning : VHStateServiceStopped;
    std::string hostName;
    return isVHClientResponding(hostName) ? VHStateRunning : VHStateStopped;
}

} // namespace zon::VHSupport
