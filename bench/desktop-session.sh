#!/usr/bin/env bash
# Runs a command as a fresh desktop user would meet the program, as the end-to-end tests do:
# a virtual X server, a private D-Bus session with an unlocked keyring (its password made
# up for the run), home and XDG folders of its own and no XDG_RUNTIME_DIR; everything lives
# in one scratch folder, removed at the end.
#   bench/desktop-session.sh BUILD-DIR COMMAND [ARGS...]
# The command finds the built program and helpers in ZARVI_PROGRAM, ZARVI_X11_HELPER and
# ZARVI_BUILD.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} == --in-session ]]; then
  shift
  password=$(head -c 18 /dev/urandom | base64)
  printf '%s' "$password" |
    env -u DISPLAY gnome-keyring-daemon --foreground --unlock --components=secrets >"$ZARVI_E2E_SCRATCH/keyring.log" 2>&1 &
  keyring=$!
  trap 'kill "$keyring" 2>/dev/null || true; wait "$keyring" 2>/dev/null || true' EXIT
  gdbus wait --session --timeout 15 org.freedesktop.secrets
  xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp" "$@"
  exit
fi

build=$(realpath "${1:?usage: desktop-session.sh BUILD-DIR COMMAND [ARGS...]}")
shift

# The end-to-end helpers' dependencies, installed again only when the lock file changed.
e2e="$here/../tests/e2e"
stamp="$e2e/node_modules/.package-lock.stamp"
if [[ ! -f $stamp ]] || ! cmp -s "$e2e/package-lock.json" "$stamp"; then
  (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$e2e/package-lock.json" "$stamp"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvi-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,data,config,cache,tmp}
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp" NO_AT_BRIDGE=1 ZARVI_E2E_SCRATCH="$scratch"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export ZARVI_BUILD="$build" ZARVI_PROGRAM=${ZARVI_PROGRAM:-$build/zarvi-translator}
export ZARVI_X11_HELPER="$build/tests/e2e/zarvi_e2e_x11"
dbus-run-session -- "$here/desktop-session.sh" --in-session "$@"
