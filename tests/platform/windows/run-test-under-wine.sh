#!/usr/bin/env bash
# Runs one test program under wine for ctest, its output going through a file. ctest reads a
# test's output until every process holding the pipe has closed it, and processes the test
# started (children of its cases, wine's helpers) may outlive it by a while: through a file,
# the test ends when the test program does.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1 </dev/null &
pid=$!
# ctest ends a test that runs out of time with SIGTERM, which ends the program with it.
trap 'kill "$pid" 2>/dev/null; cat "$output"; exit 143' TERM
wait "$pid"
status=$?
cat "$output"
exit $status
