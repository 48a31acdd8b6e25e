#include "app/daemon/MorvikDaemonThd.h"

#include "app/link/LinkFrame.h"
#include "app/link/LinkServer.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"

#include <Poco/Exception.h>

#include <exception>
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
    // The daemon's start binds the port, before it touches the server; the thread binds none.
    if (!VHServerListening()) {
        logError("Daemon thread started without the link's listen socket, exiting ...");
        requestStop();
    }
    PendingConnections pending;
    // The connection of the last request served: closed when the next one takes its place (its
    // client closes its own end after reading the reply).
    ArrivedFrame frame;
    while (threadState() == running)
        serveConnections(pending, frame);
    // A client that connects later is refused at once instead of waiting for a reply that never
    // comes.
    VHCloseServer();
    pending.closeAll();
    frame.connection.close();
    logDebugThroughLogger("Done MorvikDaemonThd::run()");
}

void MorvikDaemonThd::serveConnections(PendingConnections& pending, ArrivedFrame& frame) {
    int ready = 0;
    try {
        ready = waitForClients(waitSliceMs, pending);
    } catch (const Poco::Exception& e) {
        logError("Can't accept connection: " + e.displayText());
        return;
    }
    if (ready < 0) {
        topicDebug(topic::VH, "Received communication error, exiting ...");
        requestStop();
        return;
    }
    // The stop mark is seen between requests.
    while (threadState() == running && serveRequest(pending, frame)) {
    }
}

bool MorvikDaemonThd::serveRequest(PendingConnections& pending, ArrivedFrame& frame) {
    // A request that fails, whatever the cause, ends only its own connection.
    DaemonRequestResult result;
    try {
        if (!pending.next(frame))
            return false;
        result = requests_.handleRequest(frame.text);
        if (result.reply)
            // What the peer does not take at once goes out as it reads, holding up no other.
            pending.reply(frame.connection, std::move(*result.reply));
        else
            // A request that gets no reply is not left waiting for one.
            shutDownAndClose(frame.connection);
    } catch (const Poco::Exception& e) {
        logConnectionFailed(e.displayText());
        shutDownAndClose(frame.connection);
    } catch (const std::exception& e) {
        logConnectionFailed(e.what());
        shutDownAndClose(frame.connection);
    }
    if (result.lastRequest)
        requestStop();
    return true;
}
