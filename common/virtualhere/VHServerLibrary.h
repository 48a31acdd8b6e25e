/*
 * The VirtualHere integration library libVirtualHereServer (file libVirtualHereServer.dll):
 * the operations it exports and what its callers rely on. A plain C interface: the program
 * loads the library at run time and looks every operation up by its exported name.
 *
 * Texts passed in and out are NUL-terminated. Booleans are C bool.
 *
 * Calling order:
 *   1. vhLibraryVersion and zonLibLoggerInit, right after the library is loaded;
 *   2. vhsInit (server mode) or vhcInit (client mode);
 *   3. the address of vhcExec is fetched and kept;
 *   4. the other operations are looked up on each call. vhsStop is called before vhsStart when
 *      the server already runs.
 */
#ifndef MORVIK_VH_SERVER_LIBRARY_H
#define MORVIK_VH_SERVER_LIBRARY_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A log callback: takes one line of text, without a line end. */
typedef void (*VHLogCallback)(const char* text);

/* The library's version text. The library keeps it; the caller copies it at once and never
 * frees it. */
typedef const char* (*VHLibraryVersionFn)(void);

/* Hands the library eight log callbacks, through which it writes its own lines from then on. */
typedef void (*ZonLibLoggerInitFn)(VHLogCallback trace, VHLogCallback debug,
                                   VHLogCallback information, VHLogCallback notice,
                                   VHLogCallback warning, VHLogCallback error,
                                   VHLogCallback critical, VHLogCallback fatal);

/* Prepares the server side: the server executable, its configuration file and its log file
 * (the empty text: no log). True when the server side is ready. */
typedef bool (*VHsInitFn)(const char* serverExecutable, const char* configurationFile,
                          const char* logFile);

/* Starts the VirtualHere server; true when it was started. */
typedef bool (*VHsStartFn)(void);

/* Stops the VirtualHere server; true when it was stopped. */
typedef bool (*VHsStopFn)(void);

/* Prepares the client side: the client executable, its configuration file and its log file
 * (the empty text: no log). True when the client side is ready. */
typedef bool (*VHcInitFn)(const char* clientExecutable, const char* configurationFile,
                          const char* logFile);

/* Runs one client command. The caller sets *reply to NULL before the call. Non-zero is
 * success; then a non-NULL *reply holds a text that the library allocated with the C runtime's
 * malloc, and the caller releases it with free after copying it. On failure *reply is ignored.
 * `flag` is 0 or 1. */
typedef int (*VHcExecFn)(const char* command, char** reply, int flag);

/* Whether the VirtualHere client is installed as a service, and whether that service runs. */
typedef bool (*VHcServiceInstalledFn)(void);
typedef bool (*VHcServiceRunningFn)(void);

/* The exported names. */
#define VH_OP_LIBRARY_VERSION "vhLibraryVersion"
#define VH_OP_LOGGER_INIT "zonLibLoggerInit"
#define VH_OP_SERVER_INIT "vhsInit"
#define VH_OP_SERVER_START "vhsStart"
#define VH_OP_SERVER_STOP "vhsStop"
#define VH_OP_CLIENT_INIT "vhcInit"
#define VH_OP_CLIENT_EXEC "vhcExec"
#define VH_OP_CLIENT_SERVICE_INSTALLED "vhcServiceInstalled"
#define VH_OP_CLIENT_SERVICE_RUNNING "vhcServiceRunning"

/* The operations as the library defines them. VH_LIBRARY_EXPORT marks them for export when
 * the library itself is built. */
#ifndef VH_LIBRARY_EXPORT
#define VH_LIBRARY_EXPORT
#endif

VH_LIBRARY_EXPORT const char* vhLibraryVersion(void);
VH_LIBRARY_EXPORT void zonLibLoggerInit(VHLogCallback trace, VHLogCallback debug,
                                        VHLogCallback information, VHLogCallback notice,
                                        VHLogCallback warning, VHLogCallback error,
                                        VHLogCallback critical, VHLogCallback fatal);
VH_LIBRARY_EXPORT bool vhsInit(const char* serverExecutable, const char* configurationFile,
                               const char* logFile);
VH_LIBRARY_EXPORT bool vhsStart(void);
VH_LIBRARY_EXPORT bool vhsStop(void);
VH_LIBRARY_EXPORT bool vhcInit(const char* clientExecutable, const char* configurationFile,
                               const char* logFile);
VH_LIBRARY_EXPORT int vhcExec(const char* command, char** reply, int flag);
VH_LIBRARY_EXPORT bool vhcServiceInstalled(void);
VH_LIBRARY_EXPORT bool vhcServiceRunning(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_VH_SERVER_LIBRARY_H */
