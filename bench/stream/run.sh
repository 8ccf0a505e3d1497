#!/usr/bin/env bash
# Chunk latency up to the page (bench/stream/page_latency.mjs) in a fresh desktop session
# (bench/desktop-session.sh). Needs WebKitWebDriver and tests/e2e/node_modules.
#   bench/stream/run.sh BUILD-DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?usage: run.sh BUILD-DIR}")
exec "$here/desktop-session.sh" "$build" node "$here/stream/page_latency.mjs"
