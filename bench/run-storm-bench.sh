#!/usr/bin/env bash
# Memory under a storm of translation starts, replacements and cancels through the real
# program, shell and pages (bench/memory/storm.mjs), in a fresh desktop session
# (bench/desktop-session.sh).
#   bench/run-storm-bench.sh BUILD-DIR [SESSIONS]
# ZARVI_PROGRAM=PATH runs another program or a wrapper of it (e.g. one that starts it under
# heaptrack).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-storm-bench.sh BUILD-DIR [SESSIONS]}")
export ZARVI_STORM_SESSIONS=${2:-5000}
exec "$here/desktop-session.sh" "$build" node "$here/memory/storm.mjs"
