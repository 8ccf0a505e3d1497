#!/usr/bin/env bash
# The idle program against the bare page (bench/memory/idle.mjs) in a fresh desktop session
# (bench/desktop-session.sh), every process of the session pinned to ZARVI_IDLE_CPUS (0,1).
# ZARVI_IDLE_VARIANTS may name other builds' programs ("LABEL:PATH;LABEL:PATH") to measure
# in each run after the bare page.
#   bench/run-idle-bench.sh BUILD-DIR [RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-idle-bench.sh BUILD-DIR [RUNS]}")
export ZARVI_IDLE_RUNS=${2:-5} ZARVI_IDLE_CPUS=${ZARVI_IDLE_CPUS:-0,1}
export ZARVI_BARE_PAGE="$build/bench/bare_webkit_page"
exec taskset -c "$ZARVI_IDLE_CPUS" "$here/desktop-session.sh" "$build" node "$here/memory/idle.mjs"
