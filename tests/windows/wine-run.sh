#!/usr/bin/env bash
# Runs a Windows program under Wine, in the prefix of the current test run (MORVIK_WINEPREFIX,
# made by run-tests.sh), with the run's persistent wine server. Exit code: the program's.
#   wine-run.sh [--port-lock] <program> [arguments...]
# With --port-lock the run holds the machine-wide lock of the link port 127.0.0.1:7679 (shared
# with the Linux build's tests), except when it only lists the tests of a test program.
set -uo pipefail
export WINEPREFIX=${MORVIK_WINEPREFIX:?"MORVIK_WINEPREFIX is not set: run the tests with make test-windows"}
export WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
# No prompt to install Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = --port-lock ]; then
    shift
    case " $* " in
    *" --gtest_list_tests "*) ;;
    *) exec flock /tmp/morvik-port7679.lock /usr/lib/wine/wine64 "$@" ;;
    esac
fi
exec /usr/lib/wine/wine64 "$@"
