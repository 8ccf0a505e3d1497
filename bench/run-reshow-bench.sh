#!/usr/bin/env bash
# The main window's re-show after streamed translations (bench/memory/reshow.mjs) against
# the built program in a fresh desktop session (bench/desktop-session.sh).
#   bench/run-reshow-bench.sh BUILD-DIR [RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-reshow-bench.sh BUILD-DIR [RUNS]}")
export ZARVI_RESHOW_RUNS=${2:-5}
export ZARVI_MEMORY_SAMPLER="$build/bench/memory_bench" ZARVI_FIRST_PAINT="$build/bench/first_paint"
exec "$here/desktop-session.sh" "$build" node "$here/memory/reshow.mjs"
