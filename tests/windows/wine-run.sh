#!/usr/bin/env bash
# Runs a Windows program under Wine, in the prefix of the current test run (MORVIK_WINEPREFIX,
# made by run-tests.sh), with the run's persistent wine server. Exit code: the program's.
set -uo pipefail
export WINEPREFIX=${MORVIK_WINEPREFIX:?"MORVIK_WINEPREFIX is not set: run the tests with make test-windows"}
export WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
# No prompt to install Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
