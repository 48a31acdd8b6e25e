#!/usr/bin/env bash
# Fetches a Debian source package of an exact version and unpacks it with Debian's patches
# applied (dpkg-source -x). apt-get runs on a private configuration under <work folder>: its
# source list is made from the archives the machine is already configured with, their "deb"
# entries turned into "deb-src". The system's apt files are only read.
#
#   debian-source.sh <source package> <version> <work folder>
#
# On success the unpacked tree is <work folder>/tree and nothing is printed. On failure the
# reason is printed as one line on standard error and the exit code is 1; the details are in
# <work folder>/fetch.log.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 <source package> <version> <work folder>" >&2
    exit 2
fi
package=$1
version=$2
mkdir -p "$3" && work=$(cd "$3" && pwd) || exit 1
log=$work/fetch.log
stamp=$work/tree/.fetched

fail() {
    echo "$package $version: $1" >&2
    exit 1
}

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$package=$version" ]; then
    exit 0
fi
for tool in apt-get apt-config dpkg-source; do
    command -v "$tool" >/dev/null || fail "$tool not found"
done

# The machine's own source lists, wherever its apt configuration puts them.
SL=/etc/apt/sources.list SP=/etc/apt/sources.list.d/
eval "$(apt-config shell SL Dir::Etc::SourceList/f SP Dir::Etc::SourceParts/d)"

apt=$work/apt
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"

# One-line entries: "deb [options] uri suite components" becomes "deb-src [options] ...".
for list in "$SL" "$SP"*.list; do
    [ -f "$list" ] && awk '$1 == "deb" { $1 = "deb-src"; print }' "$list"
done | sort -u >"$apt/sources.list"

# deb822 stanzas: those whose Types hold "deb" are copied with Types: deb-src.
for sources in "$SP"*.sources; do
    [ -f "$sources" ] || continue
    awk '
        function flush() {
            if (binary) printf "%s\n", stanza
            stanza = ""; binary = 0
        }
        /^[ \t]*$/ { flush(); next }
        tolower($1) == "types:" {
            for (i = 2; i <= NF; ++i)
                if ($i == "deb") binary = 1
            $0 = "Types: deb-src"
        }
        { stanza = stanza $0 "\n" }
        END { flush() }
    ' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
done

if [ ! -s "$apt/sources.list" ] && ! grep -qs . "$apt"/sources.list.d/*.sources; then
    fail "the machine's apt sources hold no deb entries"
fi

options=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache"
    -o "Acquire::Retries=1"
    -o "Acquire::http::Timeout=20"
    -o "Acquire::https::Timeout=20"
)

: >"$log"
# An archive without sources only warns here; whether the package is found is what counts.
apt-get "${options[@]}" -q update >>"$log" 2>&1

rm -rf "$work/tree" "$work/${package}"_*
(cd "$work" && apt-get "${options[@]}" -q source --download-only --only-source \
    "$package=$version") >>"$log" 2>&1 ||
    fail "no source package from the configured archives (see $log)"

dsc=$(ls "$work/${package}"_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || fail "no .dsc file was downloaded (see $log)"
dpkg-source -x "$dsc" "$work/tree" >>"$log" 2>&1 || fail "dpkg-source -x failed (see $log)"
echo "$package=$version" >"$stamp"
