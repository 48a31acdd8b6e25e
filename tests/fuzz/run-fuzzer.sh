#!/bin/sh
# Builds the request fuzzer with clang in its own build folder and runs it from the seed corpus
# for a bounded number of inputs. Exits 77 (skipped) when clang or its libFuzzer runtime is
# missing.
# Usage: run-fuzzer.sh SOURCE_DIR FUZZ_BUILD_DIR RUNS [more libFuzzer options]
set -eu
source_dir=$1
build_dir=$2
runs=$3
shift 3

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzzing skipped"
    exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "clang++ cannot link libFuzzer (libclang-rt-dev missing?): fuzzing skipped"
    exit 77
fi

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DMORVIK_FUZZ=ON -DMORVIK_POCO=SHARED \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target morvik_fuzz_requests -j "$(nproc)" >/dev/null

# A smaller quarantine and shorter allocation stacks than the defaults keep the rate up; a freed
# block still stays poisoned for the rest of its request.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=8}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# New inputs go to a scratch folder of the build; the seed corpus in the sources stays as it is.
work="$build_dir/fuzz-corpus"
rm -rf "$work"
mkdir -p "$work"
exec "$build_dir/morvik_fuzz_requests" "$work" "$source_dir/tests/fuzz/corpus" \
    -dict="$source_dir/tests/fuzz/requests.dict" -runs="$runs" -seed=1 -max_len=4096 \
    -artifact_prefix="$build_dir/" -print_final_stats=1 "$@"
