#!/usr/bin/env bash
# Prints the folder of the machine-wide POCO cache that holds the build described by <key>, and
# makes it. The folder is <cache>/<kind>-<first 16 hex digits of the key's SHA-256>, so a build
# made from another source version, patch, set of flags or compiler gets a folder of its own.
#
#   poco-cache.sh <kind> <key>
#
# <cache> is MORVIK_POCO_CACHE when set, else /var/cache/morvik/poco, or, where that cannot be
# written (not root), ${XDG_CACHE_HOME:-$HOME/.cache}/morvik/poco. On failure the reason is
# printed as one line on standard error and the exit code is 1.
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <kind> <key>" >&2
    exit 2
fi
kind=$1
hash=$(printf '%s' "$2" | sha256sum | cut -c1-16)

usable() {
    mkdir -p "$1" 2>/dev/null && [ -w "$1" ]
}

if [ -n "${MORVIK_POCO_CACHE:-}" ]; then
    cache=$MORVIK_POCO_CACHE
    usable "$cache" || {
        echo "the POCO cache $cache (MORVIK_POCO_CACHE) cannot be written" >&2
        exit 1
    }
else
    cache=/var/cache/morvik/poco
    if ! usable "$cache"; then
        cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/morvik/poco
        usable "$cache" || {
            echo "no POCO cache can be written (/var/cache/morvik/poco, $cache)" >&2
            exit 1
        }
    fi
fi
folder=$(cd "$cache" && pwd)/$kind-$hash
mkdir -p "$folder" || exit 1
echo "$folder"
