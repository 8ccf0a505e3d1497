#!/usr/bin/env bash
# The memory benchmark (bench/memory/drive.mjs, sampling with bench/memory_bench) against
# the built program in a fresh desktop session (bench/desktop-session.sh).
#   bench/run-memory-bench.sh BUILD-DIR [RUNS] [BASELINE-PROGRAM]
# With BASELINE-PROGRAM (another build's zarvi-translator), every run measures it too, beside
# the same bare page. Needs a build with the GUI and the end-to-end test dependencies
# (tests/e2e/node_modules).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-memory-bench.sh BUILD-DIR [RUNS] [BASELINE-PROGRAM]}")
export ZARVI_MEMORY_RUNS=${2:-5}
if [[ -n ${3:-} ]]; then export ZARVI_MEMORY_BASELINE; ZARVI_MEMORY_BASELINE=$(realpath "$3"); fi
export ZARVI_MEMORY_SAMPLER="$build/bench/memory_bench" ZARVI_BARE_PAGE="$build/bench/bare_webkit_page"
exec "$here/desktop-session.sh" "$build" node "$here/memory/drive.mjs"
