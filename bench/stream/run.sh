#!/usr/bin/env bash
# Chunk latency up to the page (bench/stream/page_latency.mjs), in the program and in a
# bare WebKit page on the same stream, in a fresh desktop session (bench/desktop-session.sh).
# Needs WebKitWebDriver, tests/e2e/node_modules and the build's bench/bare_webkit_page.
#   bench/stream/run.sh BUILD-DIR
# ZARVI_BARE_PAGE_ACCELERATION (never, on-demand, always) sets the bare page's hardware
# acceleration policy (bench/memory/bare_webkit_page.cpp), never unless given.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?usage: run.sh BUILD-DIR}")
export ZARVI_BARE_PAGE=${ZARVI_BARE_PAGE:-$build/bench/bare_webkit_page}
exec "$here/desktop-session.sh" "$build" node "$here/stream/page_latency.mjs"
