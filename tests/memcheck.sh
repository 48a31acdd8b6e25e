#!/usr/bin/env bash
# Runs every test case of a test program that matches a filter, each in a process of its own,
# under valgrind's leak checker; fails on the first case with an error or a leak.
#   memcheck.sh <test program> <gtest filter>
set -euo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
program=$1
filter=$2
cases=$("$program" --gtest_list_tests --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ -n "$cases" ] || { echo "no test case matches $filter"; exit 1; }
for name in $cases; do
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --error-exitcode=99 "$program" --gtest_filter="$name" >/dev/null 2>"$log" || {
    echo "memcheck failed: $name"; cat "$log"; exit 1; }
  echo "memcheck clean: $name"
done
