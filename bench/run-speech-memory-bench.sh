#!/usr/bin/env bash
# The program's memory while a long speech reply arrives (bench/speech/reply_memory.mjs),
# in a fresh desktop session (bench/desktop-session.sh).
#   bench/run-speech-memory-bench.sh BUILD-DIR [REPLY-MIB] [RUNS]
# Needs a build with the GUI and the end-to-end test dependencies (tests/e2e/node_modules).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:?usage: run-speech-memory-bench.sh BUILD-DIR [REPLY-MIB] [RUNS]}")
export ZARVI_SPEECH_REPLY_MIB=${2:-30} ZARVI_SPEECH_RUNS=${3:-3}
exec "$here/desktop-session.sh" "$build" node "$here/speech/reply_memory.mjs"
