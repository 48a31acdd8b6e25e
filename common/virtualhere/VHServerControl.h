// Start and stop of the VirtualHere USB server through the integration library. Both need
// administrative rights and the enabled integration; both clear the last error first.
//
// The daemon's start stops a running server, writes vhserver.cnf and starts the server; on the
// termination request it stops it again. On false the caller reads vhLastErrorCode and
// vhLastErrorText:
//
//   integration disabled          0 (critical line "VHSupport::<operation>: VirtualHere not
//                                   enabled", no library call)
//   not elevated                  8 "Can't start|stop VirtualHere USB Server, need administrative
//                                   rights"
//   vhserver.cnf missing (start)  9 "Can't start VirtualHere USB Server, config file not created"
//   vhsStart missing or failed   16 "Can't start USB integration server service"
//   vhsStop missing or failed    15 "Can't stop USB integration server service"
#pragma once

namespace zon::VHSupport {

// Starts the server; true when the library's vhsStart reported success. A server that already
// runs is stopped first (stopVHServer); a failed stop does not prevent the start, and after a
// successful start the last error may still hold that stop's failure.
bool startVHServer();

// Stops the server; true when the library's vhsStop reported success. It always asks the
// library, also when no server process runs.
bool stopVHServer();

} // namespace zon::VHSupport
