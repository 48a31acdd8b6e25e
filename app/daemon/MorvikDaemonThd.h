// The daemon's server thread: waits on the local link's listen socket and its open connections
// together, and answers one request at a time, in the order in which they arrive whole, until it
// is asked to stop. Its owner holds it as
// zon::ZonStartableThread<MorvikDaemonThd>.
#pragma once

#include "app/daemon/DaemonEnvironment.h"
#include "app/daemon/DaemonRequestHandler.h"
#include "app/link/PendingConnections.h"
#include "runtime/ZonThread.h"

class MorvikDaemonThd : public zon::ZonThread {
public:
    explicit MorvikDaemonThd(zon::DaemonEnvironment environment = zon::defaultDaemonEnvironment());
    // Stops and joins the thread while its own part still exists.
    ~MorvikDaemonThd() override;

protected:
    // Serves the link until stopped, on the listen socket that its owner opened (VHInitServer)
    // before the start; without one it ends at once. The listen socket is closed when it returns.
    void threadMain() override;

private:
    // Waits up to one slice on the link and serves the requests that arrived whole meanwhile.
    void serveConnections(zon::PendingConnections& pending, zon::ArrivedFrame& frame);
    // Serves the next request that arrived whole, if any, on `frame`'s connection; false when
    // none is left.
    bool serveRequest(zon::PendingConnections& pending, zon::ArrivedFrame& frame);

    zon::DaemonRequestHandler requests_;
};
