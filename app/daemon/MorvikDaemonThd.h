// The daemon's server thread: takes one connection of the local link at a time, reads one
// request, answers it and goes on until it is asked to stop. Its owner holds it as
// zon::ZonStartableThread<MorvikDaemonThd>.
#pragma once

#include "app/daemon/DaemonEnvironment.h"
#include "app/daemon/DaemonRequestHandler.h"
#include "runtime/ZonThread.h"

#include <Poco/Net/StreamSocket.h>

#include <cstdint>

class MorvikDaemonThd : public zon::ZonThread {
public:
    explicit MorvikDaemonThd(zon::DaemonEnvironment environment = zon::defaultDaemonEnvironment());
    // Stops and joins the thread while its own part still exists.
    ~MorvikDaemonThd() override;

    // When the product's tunnel last reported itself connected (vhTickMilliseconds); the
    // construction time until then. Set before start.
    std::int64_t tunnelConnectTime() const { return requests_.tunnelConnectTime(); }
    void setTunnelConnectTime(std::int64_t ms) { requests_.setTunnelConnectTime(ms); }

protected:
    // Serves the link until stopped, on the listen socket that its owner opened or else that it
    // opens itself; the listen socket is closed when it returns.
    void threadMain() override;

private:
    // Waits up to one slice for a connection and serves its request.
    void serveConnection(Poco::Net::StreamSocket& connection);

    zon::DaemonRequestHandler requests_;
};
