#!/usr/bin/env bash
# Runs end-to-end suites against the built program:
#   run-e2e.sh PROGRAM X11-HELPER [SUITE.test.mjs...]   (all suites when none is named)
#   run-e2e.sh PROGRAM X11-HELPER TEST-EXECUTABLE       (a test program of its own)
# in a private D-Bus session with an unlocked keyring (its password made up for the run,
# given on standard input, no display in its environment) and a virtual X server, with
# fresh home and XDG folders and no XDG_RUNTIME_DIR, as in CI. Everything it creates
# lives in one scratch folder that is removed at the end.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} == --in-session ]]; then
  shift
  password=$(head -c 18 /dev/urandom | base64)
  printf '%s' "$password" |
    env -u DISPLAY -u WAYLAND_DISPLAY gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$ZARVI_E2E_SCRATCH/keyring.log" 2>&1 &
  keyring=$!
  trap 'kill "$keyring" 2>/dev/null || true; wait "$keyring" 2>/dev/null || true' EXIT
  gdbus wait --session --timeout 15 org.freedesktop.secrets
  runner=(node --test --test-concurrency=1 --test-reporter=spec)
  [[ $1 == *.mjs ]] || runner=()  # a test program of its own
  xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp" "${runner[@]}" "$@"
  exit
fi

program=$(realpath "$1")
x11_helper=$(realpath "$2")
shift 2
suites=("$@")
if ((${#suites[@]} == 0)); then suites=("$here"/*.test.mjs); fi

# The test dependencies, installed again only when the lock file changed.
stamp="$here/node_modules/.package-lock.stamp"
if [[ ! -f $stamp ]] || ! cmp -s "$here/package-lock.json" "$stamp"; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvi-e2e-XXXXXX")
# Whatever this run started and left running (a program a failed test could not stop,
# the accessibility bus that the session activated) carries the scratch path in its
# environment; it is ended before the scratch folder goes.
cleanup() {
  local dir pid entries
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    mapfile -d '' entries 2>/dev/null <"$dir/environ" || continue
    if [[ " ${entries[*]} " == *" ZARVI_E2E_SCRATCH=$scratch "* ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch"/{home,data,config,cache,tmp}
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp" NO_AT_BRIDGE=1
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export ZARVI_PROGRAM="$program" ZARVI_X11_HELPER="$x11_helper" ZARVI_E2E_SCRATCH="$scratch"

cd "$here"
dbus-run-session -- "$here/run-e2e.sh" --in-session "${suites[@]}"
