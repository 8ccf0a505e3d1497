#!/usr/bin/env bash
# Exec to first content of the main window (bench/first_paint/first_paint.cpp) in a fresh
# desktop session (bench/desktop-session.sh), beside a bare WebKitGTK page timed the same
# way in the same run; every run starts on a fresh data folder.
#   bench/first_paint/run.sh BUILD-DIR [RUNS]
# With "shows": each window's first show after a start from each road, and the first
# translation after a start (bench/first_paint/first_show.mjs; ZARVI_FIRST_SHOW_VARIANTS names
# the programs to alternate, LABEL=PROGRAM;...).
#   bench/first_paint/run.sh BUILD-DIR RUNS shows
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?usage: run.sh BUILD-DIR [RUNS] [shows]}")
if [[ ${3:-} == shows ]]; then
  export ZARVI_FIRST_SHOW_RUNS=${2:-5} ZARVI_FIRST_PAINT="$build/bench/first_paint"
  exec "$here/desktop-session.sh" "$build" node "$here/first_paint/first_show.mjs"
fi
exec "$here/desktop-session.sh" "$build" sh -c '"$ZARVI_BUILD/bench/first_paint" --runs "$1" --peer "$ZARVI_BUILD/bench/bare_webkit_page" "$ZARVI_PROGRAM"' - "${2:-7}"
