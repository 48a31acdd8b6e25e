#!/usr/bin/env bash
# End-to-end checks of the staged Windows program under Wine (see run-tests.sh), each in a fresh
# copy of the installation:
#   e2e.sh <check> <stage folder> <consolecontrol.exe> <version>
# Help: the header line and the options. Daemon: the banner on the console and in the log in the
# program folder, then a Ctrl-C console control event ends it with 0 and its shutdown line.
# EventForwarder: the frames of event runs against a stand-in daemon on the link port.
# Road: the daemon with the stand-in library and server; USB events told to the server travel
# through its hook lines (run by cmd.exe) and event runs into the daemon's list; the command
# mode's status, list and listUSB against it; a second daemon started in the same folder ends
# with 75 and leaves the first one's server running.
# NestedConfig: a velmora-client.xml whose elements nest 200 000 deep, closed or left open, is
# refused by the daemon, status and an event run as a malformed file is (its line, 70); one nested
# to the bound loads, and the daemon ends with 0 after Ctrl-C.
# ManyNames: a velmora-client.xml of 5 000 distinct element names loads: the daemon reads its
# values and ends with 0 after Ctrl-C, and an event run ends with 50 (no daemon), not 70.
# Service: the daemon registered; a start while a process that is no daemon holds the port fails;
# started, queried and stopped as a Windows service, then stopped and started back to back ten
# times; a start lock's name that another process made first holds up no start; three starts at
# the same time leave one daemon serving.
# Log: a daemon whose log folder does not exist logs to its fallback in the temporary folder and
# serves; a service whose log another process holds without write sharing starts and serves.
# CtrlCAtStart: a Ctrl-C as soon as the daemon has started, ten times: each shutdown stops the
# server that its start has just started, and no qxvhwin64.exe is left.
# ResetConnections: 100 local connections reset by their peers (before sending, after half a frame,
# after a whole frame) among 50 event runs and 50 status runs: every run ends with 0, every event
# is listed, and the daemon ends with 0.
# IdleConnections: ten local connections held open without a whole request (each opened again
# when the daemon closes it) hold up no event run, no status and no service start.
set -uo pipefail
check=$1 stage=$2 consolecontrol=$3 version=$4 fileholder=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
run=$here/wine-run.sh
root=$(mktemp -d)
listener=""
halfPeers=""
finish() {
    if [ -n "$halfPeers" ]; then
        kill "$halfPeers" 2>/dev/null
        wait "$halfPeers" 2>/dev/null
    fi
    if [ -n "$listener" ]; then
        kill "$listener" 2>/dev/null
        wait "$listener" 2>/dev/null
    fi
    rm -rf "$root"
}
trap finish EXIT
mkdir -p "$root/morvik" "$root/bin"
cp "$stage/morvik/morvik.exe" "$root/morvik/"
echo "<config/>" >"$root/velmora-client.xml"
program=$root/morvik/morvik.exe
failures=0

# The Windows form of a path on the host: Wine's drive Z: is the host's root.
windowsPath() {
    local path=${1//\//\\}
    echo "Z:$path"
}
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
expectEqual() {
    [ "$2" = "$3" ] || { fail "$1: expected [$3], got [$2]"; return 1; }
}
# Runs a Windows program; sets `code` and `out` (standard output without carriage returns).
capture() {
    "$run" "$@" >"$root/out"
    code=$?
    out=$(tr -d '\r' <"$root/out")
}
expectHas() {
    grep -qF -- "$3" <<<"$2" || fail "$1: no [$3] in: $2"
}

# The daemon's output `out` names its fallback log, a dated file named after `base` in the
# temporary folder, and refuses no file of its own.
expectFallbackLog() {
    grep -qE "^II: Logfile is [A-Z]:\\\\.*\\\\$3-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.log$" <<<"$2" ||
        fail "$1: no fallback log in: $2"
    grep -q "belongs to another user" <<<"$2" && fail "$1: its own fallback refused: $2"
}
# Starts the daemon on a console of its own (ended by touching $root/stop) and waits until its
# server runs; sets `log` and `daemon`.
startServingDaemon() {
    log=$root/morvik/morvik-daemon.log
    "$run" "$consolecontrol" --until "$(windowsPath "$root/stop")" "$(windowsPath "$log")" \
        "Started VirtualHere server" "$(windowsPath "$program")" >"$root/daemon.out" &
    daemon=$!
    for _ in $(seq 1000); do [ -s "$root/morvik/qxvhwin64.port" ] && break; sleep 0.01; done
}
# Waits until a daemon answers a status request with this version.
expectServing() {
    local reply=""
    for _ in $(seq 500); do
        reply=$(request '{"type":328}') && [ -n "$reply" ] && break
        sleep 0.02
    done
    expectHas "$1" "$reply" '"MorvikVersion":"'"$version"'"'
}

# The stand-in library and server beside the program, as in the staged installation.
withStandIns() {
    cp "$stage/morvik/qxvhwin64.exe" "$root/morvik/"
    cp "$stage/bin/libVirtualHereServer.dll" "$root/bin/"
}
# The ids of the running qxvhwin64.exe processes of the prefix (wmic answers in UTF-16).
serverProcesses() {
    "$run" wmic process get name,processid | iconv -f UTF-16 -t UTF-8 | tr -d '\r' |
        awk 'tolower($1) == "qxvhwin64.exe" { print $2 }'
}
client=$here/link-client.pl
request() {
    perl "$client" request "$1" | tr -d '\r'
}
# Tells the stand-in server of a USB event; its answer is the hook run's "exit <code>".
serverEvent() {
    expectEqual "server event $1" "$(perl "$client" control "$root/morvik/qxvhwin64.port" "$@")" "exit 0"
}

case $check in
Help)
    capture "$program" --help
    expectEqual "exit code" "$code" 0
    expectEqual "header" "$(head -n 3 <<<"$out")" "morvik (x64), version $version

usage: morvik [OPTIONS]"
    for line in "-h, --help                      Display help information on command line arguments" \
        "-ffilename, --logFile=filename  Set the log file name" \
        "-s, --startService              Start service process" \
        "-x, --stopService               Stop service process" \
        "-r, --runService                Run as service/daemon process" \
        "--registerService" "--unregisterService" "--displayName=name" "--description=text" \
        "--startup=automatic|manual"; do
        expectHas "help" "$out" "$line"
    done
    [ -e "$root/morvik/morvik-daemon.log" ] && fail "the help run wrote a log"
    ;;
Daemon)
    log=$root/morvik/morvik-daemon.log
    capture "$consolecontrol" "$(windowsPath "$log")" "started with PID" "$(windowsPath "$program")"
    expectEqual "exit code after Ctrl-C" "$code" 0
    banner=$(head -n 1 <<<"$out")
    [[ $banner =~ ^"II: morvik $version (daemon), started with PID "[0-9]+$ ]] ||
        fail "console banner: $banner"
    first=$(head -n 1 "$log" | tr -d '\r')
    [[ $first =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}:II:\([0-9]+\):"${banner#II: }"$ ]] ||
        fail "log banner: $first"
    content=$(tr -d '\r' <"$log")
    expectHas "log" "$content" "Config file loaded: '$(windowsPath "$root/")"
    expectHas "log" "$content" "velmora-client.xml'"
    expectHas "log" "$content" "Done shutting down"
    ;;
EventForwarder)
    requests=$root/requests
    perl "$here/link-listener.pl" "$requests" &
    listener=$!
    for _ in $(seq 500); do [ -e "$requests.ready" ] && break; sleep 0.01; done
    started=$(date +%s%N)
    capture "$program" onBind 1-2 abc 0x3a usb1
    echo "one event run under Wine: $((($(date +%s%N) - started) / 1000000)) ms"
    expectEqual "onBind exit code" "$code" 0
    expectEqual "onBind output" "$out" ""
    "$run" "$program" onClientConnect 10.0.0.5 -17 >/dev/null
    expectEqual "onClientConnect exit code" "$?" 0
    "$run" "$program" onClientDisconnect 10.0.0.5 17 --timeout >/dev/null
    expectEqual "onClientDisconnect exit code" "$?" 0
    # Abbreviated options before the event leave its arguments to it.
    for args in "--logF x.log onBind 1 2 3 -h" "--logL debug onBind -1 2 3 4" \
        "--logF x.log onClientDisconnect 1 2 -r"; do
        capture "$program" $args
        expectEqual "$args exit code" "$code" 0
        expectEqual "$args output" "$out" ""
    done
    capture "$program" onUnbind a b c
    expectEqual "missing arguments exit code" "$code" 2
    expectEqual "missing arguments output" "$out" "CC: VHServer: Argument(s) missing, cmd 'onUnbind', need 5 parameters
CC: VHServer event: Called with: onUnbind a b c"
    expectEqual "frames" "$(cat "$requests")" \
        '{"VHDevAddress":"1-2","VHDevPath":"usb1","VHDevProductId":2748,"VHDevVendorId":58,"VHSvrEvent":"onBind","type":322}
{"VHClientIP":"10.0.0.5","VHConnectionID":"-17","VHSvrEvent":"onClientConnect","type":322}
{"VHClientIP":"10.0.0.5","VHConnectionID":"17","VHReason":"--timeout","VHSvrEvent":"onClientDisconnect","type":322}
{"VHDevAddress":"1","VHDevPath":"-h","VHDevProductId":2,"VHDevVendorId":3,"VHSvrEvent":"onBind","type":322}
{"VHDevAddress":"-1","VHDevPath":"4","VHDevProductId":2,"VHDevVendorId":3,"VHSvrEvent":"onBind","type":322}
{"VHClientIP":"1","VHConnectionID":"2","VHReason":"-r","VHSvrEvent":"onClientDisconnect","type":322}'
    kill "$listener" && wait "$listener" 2>/dev/null
    listener=""
    capture "$program" onBind 1-2 1 2 p
    expectEqual "unreachable daemon exit code" "$code" 50
    expectHas "unreachable daemon" "$out" "Can't connect locally to server (127.0.0.1:7679) morvik not started ?"
    ;;
Road)
    withStandIns
    startServingDaemon
    expectEqual "fresh list" "$(request '{"type":324}')" \
        '{"VHDevList":[],"VHErrCode":0,"VHErrMsg":"","VHErrType":0,"type":325}'
    # The port is held with exclusive use: a second daemon ends before it touches the server.
    # Windows keeps the first daemon's log file from a second writer, so the second one logs to
    # its fallback.
    serverBefore=$(cat "$root/morvik/qxvhwin64.port")
    timeout 60 "$run" "$program" >"$root/out"
    code=$?
    out=$(tr -d '\r' <"$root/out")
    expectEqual "second daemon exit code" "$code" 75
    expectFallbackLog "second daemon" "$out" morvik-daemon
    expectHas "second daemon" "$out" "FF: VHInitServer: Bind of socket failed '"
    expectHas "second daemon" "$out" "FF: Can't open listen port, exiting ..."
    grep -q "VirtualHere server" <<<"$out" && fail "the second daemon touched the server: $out"
    expectEqual "server after a second daemon" "$(cat "$root/morvik/qxvhwin64.port")" "$serverBefore"
    expectHas "status after a second daemon" "$(request '{"type":328}')" '"VHSvrRunning":1'
    expectHas "vhserver.cnf" "$(tr -d '\r' <"$root/morvik/vhserver.cnf")" \
        "onBind=\"start \"\" /b \"$(windowsPath "$program")\" onBind"
    serverEvent enumerate 1-2 10 46d 'usb1\1-2'
    serverEvent bind 1-2 10 46d 'usb1\1-2'
    list=$(request '{"type":324}')
    expectHas "list after bind" "$list" '"VHDevAddress":"1-2"'
    expectHas "list after bind" "$list" '"VHDevState":2'
    started=$(date +%s%N)
    capture "$program" status
    echo "status under Wine: $((($(date +%s%N) - started) / 1000000)) ms"
    expectEqual "status exit code" "$code" 0
    capture "$program" list
    expectEqual "list exit code" "$code" 0
    capture "$program" listUSB
    expectEqual "listUSB exit code" "$code" 0
    grep -q "VirtualHere device" <<<"$out" && fail "listUSB found a device under Wine: $out"
    serverEvent unplug 1-2 10 46d 'usb1\1-2'
    expectHas "list after unplug" "$(request '{"type":324}')" '"VHDevList":[]'
    touch "$root/stop"
    wait "$daemon"
    expectEqual "daemon exit code" "$?" 0
    content=$(tr -d '\r' <"$log")
    # The naming of the enumerated device went through the system's PnP entity query.
    expectHas "naming" "$content" "Win32_PnPEntity"
    expectHas "log" "$content" "Done shutting down"
    [ -e "$root/morvik/qxvhwin64.port" ] && fail "the stand-in server still runs"
    ;;
Service)
    withStandIns
    capture "$program" --registerService
    expectEqual "register exit code" "$code" 0
    # The port held by a process that is no daemon: the service's daemon ends at once, and the
    # start fails, though the service read running.
    perl "$here/link-listener.pl" "$root/held" &
    listener=$!
    for _ in $(seq 500); do [ -e "$root/held.ready" ] && break; sleep 0.01; done
    capture "$program" --startService
    expectEqual "start exit code, port held" "$code" 1
    expectHas "start, port held" "$out" "EE: morvikSupport: Can't start morvik service, error 'Morvik service' did not reach the running state"
    expectHas "start, port held" "$out" "CC: Can't start morvik daemon"
    kill "$listener" && wait "$listener" 2>/dev/null
    listener=""
    expectHas "sc query after a failed start" "$("$run" sc query morvik | tr -d '\r')" "STOPPED"
    capture "$program" --startService
    expectEqual "start exit code" "$code" 0
    expectHas "sc query" "$("$run" sc query morvik | tr -d '\r')" "RUNNING"
    for _ in $(seq 500); do request '{"type":328}' >/dev/null && break; sleep 0.02; done
    expectHas "status reply" "$(request '{"type":328}')" '"MorvikVersion":"'"$version"'"'
    capture "$program" status
    expectEqual "status exit code" "$code" 0
    capture "$program" --stopService
    expectEqual "stop exit code" "$code" 0
    expectHas "sc query after stop" "$("$run" sc query morvik | tr -d '\r')" "STOPPED"
    # A stop and a start back to back: the stop returns once the service has stopped, and the
    # start leaves a daemon that serves the link.
    capture "$program" --startService
    expectEqual "start exit code" "$code" 0
    for pair in $(seq 10); do
        capture "$program" --stopService
        expectEqual "stop exit code ($pair)" "$code" 0
        expectHas "sc query after stop ($pair)" "$("$run" sc query morvik | tr -d '\r')" "STOPPED"
        capture "$program" --startService
        expectEqual "start exit code ($pair)" "$code" 0
        for _ in $(seq 500); do request '{"type":328}' >/dev/null && break; sleep 0.02; done
        capture "$program" status
        expectEqual "status exit code ($pair)" "$code" 0 || echo "status output ($pair): $out"
    done
    capture "$program" --stopService
    expectEqual "stop exit code" "$code" 0
    expectHas "sc query after stop" "$("$run" sc query morvik | tr -d '\r')" "STOPPED"
    # The start lock's name made first by a process of its own, with default security as a
    # process without rights makes it: no start waits for it, whether the service is stopped or
    # running.
    "$run" "$fileholder" --mutex 'Global\morvik-hold-morvik-service-start' \
        "$(windowsPath "$root/lock.ready")" "$(windowsPath "$root/lock.stop")" &
    holder=$!
    for _ in $(seq 1000); do [ -e "$root/lock.ready" ] && break; sleep 0.01; done
    [ -e "$root/lock.ready" ] || fail "the start lock's name is not held"
    for service in stopped running; do
        began=$(date +%s%N)
        capture "$program" --startService
        took=$((($(date +%s%N) - began) / 1000000))
        expectEqual "start exit code, the lock's name held (service $service)" "$code" 0
        echo "start with the lock's name held (service $service): $took ms"
        [ "$took" -lt 5000 ] || fail "start with the lock's name held (service $service): $took ms"
        expectHas "sc query, the lock's name held" "$("$run" sc query morvik | tr -d '\r')" "RUNNING"
    done
    capture "$program" status
    expectEqual "status exit code, the lock's name held" "$code" 0
    capture "$program" --stopService
    expectEqual "stop exit code, the lock's name held" "$code" 0
    touch "$root/lock.stop"
    wait "$holder"
    expectEqual "lock name holder exit code" "$?" 0
    # Three starts at the same time: each ends with 0, none takes another, or the daemon of
    # another's start, for a daemon that does not answer, and one daemon serves.
    for round in 1 2 3; do
        for i in 1 2 3; do
            ("$run" "$program" --startService >"$root/start$i" 2>&1; echo "exit $?" >>"$root/start$i") &
        done
        wait
        for i in 1 2 3; do
            started=$(tr -d '\r' <"$root/start$i")
            expectHas "start $i at once ($round)" "$started" "exit 0"
            for text in "Can't stop" "not responding" "Can't reach"; do
                grep -qF -- "$text" <<<"$started" && fail "start $i at once ($round): [$text] in: $started"
            done
        done
        capture "$program" status
        expectEqual "status after starts at once ($round)" "$code" 0
        daemons=$(grep -lF "$(basename "$root")" /proc/[0-9]*/cmdline 2>/dev/null |
            xargs -r grep -laF "morvik.exe" 2>/dev/null | wc -l)
        expectEqual "morvik.exe processes after starts at once ($round)" "$daemons" 1
        capture "$program" --stopService
        expectEqual "stop exit code after starts at once ($round)" "$code" 0
    done
    capture "$program" --unregisterService
    expectEqual "unregister exit code" "$code" 0
    "$run" sc query morvik >/dev/null 2>&1 && fail "the service is still registered"
    ;;
Log)
    # A log folder that does not exist: the daemon logs to its fallback and serves.
    "$run" "$consolecontrol" --until "$(windowsPath "$root/stop")" "$(windowsPath "$root/daemon.out")" \
        "Logfile is " "$(windowsPath "$program")" --runService '--logFile=C:\nonexistent\d.log' \
        >"$root/daemon.out" &
    daemon=$!
    expectServing "status with the log in its fallback"
    touch "$root/stop"
    wait "$daemon"
    expectEqual "daemon exit code" "$?" 0
    out=$(tr -d '\r' <"$root/daemon.out")
    expectHas "missing log folder" "$out" "Can't log to C:\nonexistent\d.log"
    expectFallbackLog "missing log folder" "$out" d
    rm -f "$root/stop"
    # The service's log held open by another process without write sharing: the service starts
    # and its daemon serves, logging to its fallback.
    "$run" "$fileholder" "$(windowsPath "$root/morvik/morvik-daemon.log")" \
        "$(windowsPath "$root/held")" "$(windowsPath "$root/stop")" &
    holder=$!
    for _ in $(seq 1000); do [ -e "$root/held" ] && break; sleep 0.01; done
    [ -e "$root/held" ] || fail "the log is not held"
    capture "$program" --registerService
    expectEqual "register exit code" "$code" 0
    capture "$program" --startService
    expectEqual "start exit code with the log held" "$code" 0
    expectHas "sc query with the log held" "$("$run" sc query morvik | tr -d '\r')" "RUNNING"
    expectServing "status of the service with the log held"
    capture "$program" --stopService
    expectEqual "stop exit code" "$code" 0
    capture "$program" --unregisterService
    expectEqual "unregister exit code" "$code" 0
    touch "$root/stop"
    wait "$holder"
    expectEqual "holder exit code" "$?" 0
    ;;
NestedConfig)
    config=$root/velmora-client.xml
    where="in '$(windowsPath "$config")', line"
    tooDeep="SAXParseException: Elements nested deeper than 256 levels $where 1 column 773"
    for shape in closed open malformed; do
        case $shape in
        closed) perl -e 'print "<config>", "<a>" x 199999, "</a>" x 199999, "</config>\n"' >"$config"
            expected=$tooDeep ;;
        open) perl -e 'print "<config>", "<a>" x 199999, "\n"' >"$config"
            expected=$tooDeep ;;
        malformed) printf '<config><Client>\n<Log></Client></config>\n' >"$config"
            expected="SAXParseException: Tag mismatch $where 2 column 7" ;;
        esac
        for command in "" status "onBind 1-2 10 46d usb1"; do
            # shellcheck disable=SC2086
            timeout 60 "$run" "$program" $command >"$root/out" 2>&1
            code=$?
            out=$(tr -d '\r' <"$root/out")
            expectEqual "$shape ${command:-daemon} exit code" "$code" 70
            expectEqual "$shape ${command:-daemon} output" "$out" "$expected"
        done
    done
    perl -e 'print "<config>", "<a>" x 255, "v", "</a>" x 255, "</config>\n"' >"$config"
    log=$root/morvik/morvik-daemon.log
    capture "$consolecontrol" "$(windowsPath "$log")" "Config file loaded" "$(windowsPath "$program")"
    expectEqual "daemon at the bound, exit code after Ctrl-C" "$code" 0
    expectHas "daemon at the bound" "$(tr -d '\r' <"$log")" "Done shutting down"
    ;;
ManyNames)
    config=$root/velmora-client.xml
    log=$root/morvik/morvik-daemon.log
    perl -e 'print "<config><Client><Log><Format>NAMES %t</Format></Log></Client>",
        (map { "<Setting$_>$_</Setting$_>" } 0 .. 4999), "</config>\n"' >"$config"
    capture "$consolecontrol" "$(windowsPath "$log")" "Config file loaded" "$(windowsPath "$program")"
    expectEqual "daemon with 5000 names, exit code after Ctrl-C" "$code" 0
    expectHas "daemon with 5000 names" "$(tr -d '\r' <"$log")" "NAMES Config file loaded"
    timeout 60 "$run" "$program" onBind 1-2 10 46d usb1 >"$root/out" 2>&1
    expectEqual "event run with 5000 names, exit code without a daemon" "$?" 50
    ;;
CtrlCAtStart)
    withStandIns
    log=$root/morvik/morvik-daemon.log
    expectEqual "servers before" "$(serverProcesses)" ""
    for round in $(seq 10); do
        rm -f "$log"
        capture "$consolecontrol" "$(windowsPath "$log")" "started with PID" "$(windowsPath "$program")"
        expectEqual "exit code after Ctrl-C ($round)" "$code" 0
        content=$(tr -d '\r' <"$log")
        expectHas "log ($round)" "$content" "morvik: Started VirtualHere server"
        expectHas "log ($round)" "$content" "morvik: Stopped VirtualHere server"
        left=$(serverProcesses)
        if [ -n "$left" ]; then
            fail "qxvhwin64.exe still runs after round $round: $left"
            for pid in $left; do "$run" taskkill /f /pid "$pid" >/dev/null; done
            break
        fi
    done
    ;;
IdleConnections)
    withStandIns
    startServingDaemon
    expectHas "status before" "$(request '{"type":328}')" '"VHSvrRunning":1'
    # Five send nothing, five half a frame: a length of 40 and 7 bytes of its body.
    perl "$client" idle 5 &
    listener=$!
    perl "$client" idle 5 280000007b227479706522 &
    halfPeers=$!
    listed=""
    slowest=0
    for i in $(seq 20); do
        productId=$(printf %x $((0x100 + i)))
        for command in "onBind 1-$i $productId 46d usb1\\1-$i" status; do
            started=$(date +%s%N)
            # shellcheck disable=SC2086
            capture "$program" $command
            took=$((($(date +%s%N) - started) / 1000000))
            expectEqual "$command exit code" "$code" 0
            [ "$took" -lt 2000 ] || fail "$command took $took ms"
            [ "$took" -gt "$slowest" ] && slowest=$took
        done
        listed="$listed\"VHDevAddress\":\"1-$i\" "
    done
    echo "slowest of 40 runs with ten idle connections held, under Wine: $slowest ms"
    list=$(request '{"type":324}')
    for address in $listed; do expectHas "list" "$list" "$address"; done
    # Each held connection runs out of its own time and is opened again, and clients are still
    # served.
    for _ in $(seq 100); do grep -q "Failed to receive message" "$log" && break; sleep 0.1; done
    grep -q "Failed to receive message" "$log" ||
        fail "no idle connection was closed for its time limit: $(tr -d '\r' <"$log")"
    capture "$program" status
    expectEqual "status exit code after the limit" "$code" 0
    kill "$halfPeers"
    wait "$halfPeers" 2>/dev/null
    touch "$root/stop"
    wait "$daemon"
    expectEqual "daemon exit code" "$?" 0
    # A service start against a daemon that serves, while the connections are held, leaves it
    # running.
    capture "$program" --registerService
    expectEqual "register exit code" "$code" 0
    capture "$program" --startService
    expectEqual "start exit code" "$code" 0
    for _ in $(seq 500); do request '{"type":328}' >/dev/null && break; sleep 0.02; done
    perl "$client" idle 5 280000007b227479706522 &
    halfPeers=$!
    for attempt in 1 2 3; do
        capture "$program" --startService
        expectEqual "start exit code ($attempt)" "$code" 0
        grep -q "not responding\|Can't reach" <<<"$out" && fail "start ($attempt) restarted it: $out"
    done
    expectHas "sc query" "$("$run" sc query morvik | tr -d '\r')" "RUNNING"
    [ "$(grep -c "started with PID" <(tr -d '\r' <"$log"))" = 2 ] ||
        fail "the service's daemon was started again: $(tr -d '\r' <"$log")"
    kill "$halfPeers"
    wait "$halfPeers" 2>/dev/null
    halfPeers=""
    capture "$program" --stopService
    expectEqual "stop exit code" "$code" 0
    capture "$program" --unregisterService
    expectEqual "unregister exit code" "$code" 0
    ;;
ResetConnections)
    withStandIns
    startServingDaemon
    # Reset by their peers in turn before sending, after half a frame, after a whole frame.
    perl "$client" reset 100 &
    listener=$!
    listed=""
    for i in $(seq 50); do
        productId=$(printf %x $((0x100 + i)))
        for command in "onBind 1-$i $productId 46d usb1\\1-$i" status; do
            # shellcheck disable=SC2086
            capture "$program" $command
            expectEqual "$command exit code" "$code" 0
        done
        listed="$listed\"VHDevAddress\":\"1-$i\" "
    done
    wait "$listener"
    expectEqual "reset peers exit code" "$?" 0
    listener=""
    list=$(request '{"type":324}')
    for address in $listed; do expectHas "list" "$list" "$address"; done
    # Wine reports a reset connection as one that its peer closed.
    grep -q "Failed to receive message" <(tr -d '\r' <"$log") ||
        fail "no reset connection was seen: $(tr -d '\r' <"$log")"
    touch "$root/stop"
    wait "$daemon"
    expectEqual "daemon exit code" "$?" 0
    ;;
*)
    fail "unknown check $check"
    ;;
esac
[ "$failures" -eq 0 ] && echo "$check: passed"
exit $((failures > 0))
