#!/usr/bin/env bash
# Runs the Windows layer's tests under wine, on a private X screen, in a wine prefix of the
# build folder. Usage: run-windows-tests.sh <build dir> [extra ctest arguments]
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  build=$(cd "$1" && pwd)
  shift
  exec xvfb-run --auto-servernum -s "-noreset -screen 0 1280x1024x24" "$0" --inside "$build" "$@"
fi
build=$2
shift 2
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export LC_ALL=C.UTF-8  # host programs (xclip, xdotool) get their arguments in UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts

# The work area that wine reports, as a panel at the bottom would announce it (see
# tests/platform/windows/desktop.hpp). -noreset keeps this root property while no client is connected.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0,0,1280,984"
# wine's background services inherit the pipes of whatever process starts them first:
# started here, with their output nowhere, so that ctest's pipes close when its tests end.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1 </dev/null
status=0
cd "$build"
ctest --output-on-failure --timeout 180 -j 2 "$@" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit $status
