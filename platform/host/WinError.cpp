/*
 * Keeps a per-thread last error code and turns codes into their Windows message texts. Errno
 * values reach a Windows code through winErrorFromCrtErrno; setLastWinError and lastWinError write
 * and read the calling thread's slot; winErrorMessage looks the code up in a fixed table built on
 * first use and appends the Windows line end.
 */
#include "platform/WinError.h"

#include "platform/ErrnoCodes.h"

#include <unordered_map>

namespace platform {

namespace {

// One slot per thread, so a thread reads only the errors that its own calls set. It starts at 0,
// the success code, so lastWinError before any setLastWinError answers 0.
thread_local std::uint32_t threadLastError = 0;

// The texts of the codes that the host layer produces, as the Windows message table words them.
const std::unordered_map<std::uint32_t, const char*>& messageTable() {
    // A function-local static, built once on the first lookup; the language runs that
    // initialization once even when threads reach it together. The keys are the values of the
    // constants in WinError.h. Key 259 appears once, so ERROR_NO_MORE_ITEMS_CODE and
    // STILL_ACTIVE_CODE both give the no-more-data text. A code without an entry has no text.
    static const std::unordered_map<std::uint32_t, const char*> table = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {11, "An attempt was made to load a program with an incorrect format."},
        {12, "The access code is invalid."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {21, "The device is not ready."},
        {29, "The system cannot write to the specified device."},
        {30, "The system cannot read from the specified device."},
        {32, "The process cannot access the file because it is being used by another process."},
        {38, "Reached the end of the file."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {112, "There is not enough space on the disk."},
        {120, "This function is not supported on this system."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {126, "The specified module could not be found."},
        {127, "The specified procedure could not be found."},
        {145, "The directory is not empty."},
        {170, "The requested resource is in use."},
        {183, "Cannot create a file when that file already exists."},
        {206, "The filename or extension is too long."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {288, "Attempt to release mutex not owned by caller."},
        {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
        {1052, "The requested control is not valid for this service."},
        {1053, "The service did not respond to the start or control request in a timely fashion."},
        {1056, "An instance of the service is already running."},
        {1058, "The service cannot be started, either because it is disabled or because it has no "
               "enabled devices associated with it."},
        {1060, "The specified service does not exist as an installed service."},
        {1061, "The service cannot accept control messages at this time."},
        {1062, "The service has not been started."},
        {1067, "The process terminated unexpectedly."},
        {1073, "The specified service already exists."},
        {1460, "This operation returned because the timeout period expired."},
        {1921, "The name of the file cannot be resolved by the system."},
        {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
        {10009, "The file handle supplied is not valid."},
        {10013, "An attempt was made to access a socket in a way forbidden by its access "
                "permissions."},
        {10022, "An invalid argument was supplied."},
        {10024, "Too many open sockets."},
        {10035, "A non-blocking socket operation could not be completed immediately."},
        {10036, "A blocking operation is currently executing."},
        {10038, "An operation was attempted on something that is not a socket."},
        {10040, "A message sent on a datagram socket was larger than the internal message buffer "
                "or some other network limit, or the buffer used to receive a datagram into was "
                "smaller than the datagram itself."},
        {10048, "Only one usage of each socket address (protocol/network address/port) is "
                "normally permitted."},
        {10049, "The requested address is not valid in its context."},
        {10050, "A socket operation encountered a dead network."},
        {10051, "A socket operation was attempted to an unreachable network."},
        {10053, "An established connection was aborted by the software in your host machine."},
        {10054, "An existing connection was forcibly closed by the remote host."},
        {10055, "An operation on a socket could not be performed because the system lacked "
                "sufficient buffer space or because a queue was full."},
        {10057, "A request to send or receive data was disallowed because the socket is not "
                "connected and (when sending on a datagram socket using a sendto call) no address "
                "was supplied."},
        {10058, "A request to send or receive data was disallowed because the socket had already "
                "been shut down in that direction with a previous shutdown call."},
        {10060, "A connection attempt failed because the connected party did not properly respond "
                "after a period of time, or established connection failed because connected host "
                "has failed to respond."},
        {10061, "No connection could be made because the target machine actively refused it."},
        {10065, "A socket operation was attempted to an unreachable host."},
    };
    // Returned by reference; the map lives until the program ends, so callers may keep the
    // reference and its texts.
    return table;
}

} // namespace

std::uint32_t winErrorFromErrno(int err) {
    // Only forwards to winErrorFromCrtErrno, which decides the mapping, including what an unknown
    // errno yields.
    return winErrorFromCrtErrno(err);
}

std::uint32_t lastWinError() {
    return threadLastError;
}

// Overwrites the slot whatever it held, so a later failing call replaces an earlier code; a caller
// that needs the earlier code must read it first.
void setLastWinError(std::uint32_t code) {
    threadLastError = code;
}

// For 5 the text becomes "Access is denied." followed by a carriage return and a line feed; for a
// code with no entry, such as 7, it answers false and leaves text as it was.
bool winErrorMessage(std::uint32_t code, std::string& text) {
    const auto& table = messageTable();
    auto it = table.find(code);
    if (it == table.end())
        return false;
    // Assignment replaces any earlier content, so the caller need not clear text first.
    text = it->second;
    text += "\r\n";
    return true;
}

} // namespace platform
