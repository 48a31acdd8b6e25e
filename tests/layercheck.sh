#!/usr/bin/env bash
# Fails when an include runs against the layers: platform <- runtime <- config <-
# common/virtualhere <- app. sim/ may include only platform/ and the integration library's C
# header; nothing includes sim/; only platform/ and sim/ include the system's own headers (the
# Linux host's and Windows'). The daemon (app/daemon/) uses the link's shared and server halves,
# never its client half.
#   layercheck.sh <source root>
set -uo pipefail
cd "$1" || exit 2
git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c' |
    xargs -d '\n' grep -HE '^[[:space:]]*#[[:space:]]*include' |
    awk -v libraryHeader="common/virtualhere/VHServerLibrary.h" '
    function rank(path) {
        if (path ~ /^platform\//) return 0
        if (path ~ /^runtime\//) return 1
        if (path ~ /^config\//) return 2
        if (path ~ /^common\//) return 3
        if (path ~ /^app\//) return 4
        if (path ~ /^sim\//) return 5
        return -1
    }
    function fault(text) { print text; faults++ }
    {
        file = substr($0, 1, index($0, ":") - 1)
        line = substr($0, index($0, ":") + 1)
        if (!match(line, /[<"][^>"]+[>"]/)) next
        quoted = substr(line, RSTART, 1) == "\""
        included = substr(line, RSTART + 1, RLENGTH - 2)
        own = rank(file)
        if (quoted) {
            other = rank(included)
            if (other < 0) next
            if (own == 5) {
                if (included !~ /^platform\// && included != libraryHeader)
                    fault(file " includes " included " (sim/ uses only platform/ and the library header)")
            } else if (other == 5) {
                fault(file " includes " included " (nothing includes sim/)")
            } else if (own >= 0 && other > own) {
                fault(file " includes " included " (against the layers)")
            } else if (file ~ /^app\/daemon\// && included == "app/link/LinkClient.h") {
                fault(file " includes " included " (the daemon never includes the client half of the link)")
            }
        } else if (own >= 1 && own <= 4 &&
                   (included ~ /^(unistd|dirent|fcntl|dlfcn|pwd|grp|spawn|termios|poll|syslog|sys\/.*|linux\/.*|netinet\/.*|arpa\/.*)\.h$/ ||
                    tolower(included) ~ /^(windows|winsock2|ws2tcpip|iphlpapi|tlhelp32|shellapi|winsvc|aclapi|sddl|setupapi|cfgmgr32|devguid|initguid|winioctl|usbioctl|usbiodef|usbspec|objbase|comdef|wbemidl|oleauto|io|direct)\.h$/)) {
            fault(file " includes <" included "> (system headers only in platform/ and sim/)")
        }
    }
    END {
        if (faults) exit 1
        print "includes follow the layers"
    }'
