#!/usr/bin/env bash
# Cross-builds POCO Foundation, XML, JSON, Util and Net for x86-64 Windows as static libraries,
# from Debian's source package of the installed libpoco-dev, with POCO's bundled expat, pcre and
# zlib. Done once: the installation is reused while it was made from the same source, patch,
# toolchain and compiler. Without a folder it is kept in the machine-wide POCO cache
# (cmake/poco-cache.sh), in a folder named after that key, so every clone on the machine shares it.
#
#   build-poco.sh [<folder>]     (installs into <folder>/install; logs in <folder>/*.log)
#
# Prints the installation folder on standard output; its progress goes to standard error. Runs
# that build into the same folder take turns (a lock on <folder>/.lock).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$here/toolchain.cmake
patch=$here/poco-mingw.patch

read -r package version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libpoco-dev)
key="$package=$version $(x86_64-w64-mingw32-g++-posix -dumpversion) $(cat "$toolchain" "$patch" "$0" | md5sum)"
if [ $# -ge 1 ] && [ -n "$1" ]; then
    mkdir -p "$1" && work=$(cd "$1" && pwd)
else
    work=$("$root/cmake/poco-cache.sh" windows "$key $(command -v x86_64-w64-mingw32-g++-posix)")
fi
install=$work/install
echo "$install"
exec 9>"$work/.lock"
flock 9
if [ -f "$install/.built" ] && [ "$(cat "$install/.built")" = "$key" ]; then
    exit 0
fi
exec >&2

started=$(date +%s)
# Debian's source package, fetched through a private apt source list (shared with the native
# static POCO of the Linux build).
"$root/cmake/debian-source.sh" "$package" "$version" "$work/source"

echo "POCO: cross-building Debian's $package $version for Windows as static libraries, once"
rm -rf "$work/tree" "$work/build" "$install"
cp -a "$work/source/tree" "$work/tree"
patch -s -d "$work/tree" -p1 <"$patch"

disabled=()
for component in ENCODINGS MONGODB DATA DATA_SQLITE DATA_MYSQL DATA_POSTGRESQL DATA_ODBC REDIS ZIP \
                 PAGECOMPILER PAGECOMPILER_FILE2PAGE ACTIVERECORD ACTIVERECORD_COMPILER NETSSL \
                 NETSSL_WIN CRYPTO JWT APACHECONNECTOR CPPPARSER POCODOC PDF SEVENZIP PROMETHEUS; do
    disabled+=("-DENABLE_$component=OFF")
done
step() {
    local name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 || {
        echo "POCO: the $name step failed (see $work/$name.log)" >&2
        exit 1
    }
}
step configure cmake -S "$work/tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$install" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_FIND_ROOT_PATH="$install" -DBUILD_SHARED_LIBS=OFF -DPOCO_UNBUNDLED=OFF \
    -DPOCO_MT=OFF -DENABLE_TESTS=OFF -DENABLE_FOUNDATION=ON -DENABLE_XML=ON -DENABLE_JSON=ON \
    -DENABLE_UTIL=ON -DENABLE_NET=ON "${disabled[@]}"
step build cmake --build "$work/build" --parallel "$(nproc)"
step install cmake --install "$work/build"
rm -rf "$work/build" "$work/tree"
echo "$key" >"$install/.built"
echo "POCO: Windows static libraries ready in $install ($(($(date +%s) - started)) s)"
