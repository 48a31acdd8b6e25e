#include "app/daemon/MorvikDaemonThd.h"

#include "app/link/LinkFrame.h"
#include "app/link/LinkServer.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"

#include <Poco/Exception.h>

#include <exception>
#include <memory>
#include <string>

using namespace zon;

namespace {

// A stop request is seen within one wait for a connection.
constexpr int waitSliceMs = 250;

} // namespace

MorvikDaemonThd::MorvikDaemonThd(DaemonEnvironment environment)
    : ZonThread(false), requests_(std::move(environment), name()) {}

MorvikDaemonThd::~MorvikDaemonThd() {
    stop(true, false);
}

void MorvikDaemonThd::threadMain() {
    // The daemon's start opens the port itself, before it touches the server.
    if (!VHServerListening() && !VHInitServer()) {
        logFatal("Can't open listen port, exiting ...");
        requestStop();
    }
    const std::unique_ptr<Poco::Net::StreamSocket> connection = newStreamSocket();
    while (threadState() == running)
        serveConnection(*connection);
    // A client that connects later is refused at once instead of waiting for a reply that never
    // comes.
    VHCloseServer();
    connection->close();
    logDebugThroughLogger("Done MorvikDaemonThd::run()");
}

void MorvikDaemonThd::serveConnection(Poco::Net::StreamSocket& connection) {
    int ready = 0;
    try {
        ready = waitForClient(waitSliceMs, connection);
    } catch (const Poco::Exception& e) {
        logError("Can't accept connection: " + e.displayText());
        return;
    }
    if (ready == 0)
        return;
    if (ready < 0) {
        topicDebug(topic::VH, "Received communication error, exiting ...");
        requestStop();
        return;
    }
    // A request that fails, whatever the cause, ends only its own connection.
    DaemonRequestResult result;
    try {
        result = requests_.handleRequest(receiveMessage(connection));
        if (result.reply)
            sendMessage(*result.reply, connection);
        else
            // A request that gets no reply is not left waiting for one.
            shutDownAndClose(connection);
    } catch (const Poco::Exception& e) {
        logError("Request connection failed: " + e.displayText());
        shutDownAndClose(connection);
    } catch (const std::exception& e) {
        logError("Request connection failed: " + std::string(e.what()));
        shutDownAndClose(connection);
    }
    if (result.lastRequest)
        requestStop();
}
