#!/usr/bin/env bash
# The main window's show after hides of 1 to 60 s, after 1 to 100 streamed translations, from
# the tray and by Alt+Space (bench/memory/reshow.mjs), against the built program in a fresh
# desktop session (bench/desktop-session.sh). ZARVI_RESHOW_VARIANTS may name other builds'
# programs (ZARVI_PROGRAM=PATH) to alternate with it run by run.
#   bench/run-reshow-bench.sh BUILD-DIR [RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-reshow-bench.sh BUILD-DIR [RUNS]}")
export ZARVI_RESHOW_RUNS=${2:-5}
export ZARVI_MEMORY_SAMPLER="$build/bench/memory_bench" ZARVI_FIRST_PAINT="$build/bench/first_paint"
exec "$here/desktop-session.sh" "$build" node "$here/memory/reshow.mjs"
