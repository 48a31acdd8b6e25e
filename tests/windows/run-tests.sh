#!/usr/bin/env bash
# Runs the Windows tests of <build folder> under Wine: a fresh prefix for this run below the build
# folder, one wine server kept running for the whole run (each program then starts in tens of
# milliseconds instead of seconds), and at the end the server and every process of the prefix
# stopped, the server reaped, the prefix removed.
#   run-tests.sh <build folder> [ctest arguments]
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
shift
export MORVIK_WINEPREFIX=$build/wine/run-$$
export WINEPREFIX=$MORVIK_WINEPREFIX WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server=""

finish() {
    if [ -n "$server" ]; then
        # Ends every process of the prefix, then the server itself, which is this script's child.
        "$WINESERVER" -k 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$MORVIK_WINEPREFIX"
}
trap finish EXIT

mkdir -p "$MORVIK_WINEPREFIX"
# In the foreground as this script's child (-f), so that it is reaped here; kept alive between
# programs (-p).
"$WINESERVER" -f -p &
server=$!
started=$(date +%s)
/usr/lib/wine/wine64 wineboot --init >"$build/wine/wineboot.log" 2>&1 || {
    echo "wine: the prefix could not be made (see $build/wine/wineboot.log)" >&2
    exit 1
}
# Making the prefix leaves a second service manager running beside the first: the two take the
# calls of services and programs at random, so a service start times out (1053) and holds the
# start-up lock (1055). A restarted server and a plain boot start one manager, whose processes
# hold no test program's output open.
"$WINESERVER" -k 2>/dev/null
wait "$server" 2>/dev/null
"$WINESERVER" -f -p &
server=$!
/usr/lib/wine/wine64 wineboot >>"$build/wine/wineboot.log" 2>&1
echo "wine: prefix ready in $(($(date +%s) - started)) s"
cd "$build" && ctest --output-on-failure "$@"
