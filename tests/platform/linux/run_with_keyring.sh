#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that holds a fresh, unlocked GNOME Keyring,
# and leaves nothing behind: the keyring daemon is stopped, the bus ends with the session and
# the temporary home with the keyring files is removed.
#
#   run_with_keyring.sh [--no-keyring] command [args...]
#
# --no-keyring: the private session bus alone, with no Secret Service on it.
# The command finds ZARVI_TEST_SECRET_SESSION set to "keyring" or "bus-only"; tests that write
# keys refuse to run without it. The session has no display, and its bus activates nothing, so
# a keyring prompt fails at once instead of waiting for someone to answer it.
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
  mode=$2
  shift 2
  daemon=""
  child=""
  stop() {
    [[ -n "$child" ]] && kill "$child" 2>/dev/null
    if [[ -n "$daemon" ]]; then
      kill "$daemon" 2>/dev/null || true
      wait "$daemon" 2>/dev/null || true
    fi
  }
  trap stop EXIT
  trap 'exit 143' TERM INT HUP

  if [[ "$mode" == keyring ]]; then
    # The password on standard input creates the login keyring, unlocked; it is the default collection.
    printf 'zarvi-test-password' |
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$ZARVI_KEYRING_LOG" 2>&1 &
    daemon=$!
    ready=""
    for _ in $(seq 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        ready=1
        break
      fi
      kill -0 "$daemon" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -z "$ready" ]]; then
      echo "run_with_keyring.sh: the keyring daemon did not come up" >&2
      cat "$ZARVI_KEYRING_LOG" >&2
      exit 1
    fi
  fi

  # In the background, so that a signal to this script is handled while the command runs.
  ZARVI_TEST_SECRET_SESSION=$mode "$@" &
  child=$!
  status=0
  wait "$child" || status=$?
  child=""
  exit "$status"
fi

mode=keyring
if [[ "${1:-}" == --no-keyring ]]; then
  mode=bus-only
  shift
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--no-keyring] command [args...]" >&2
  exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zarvi-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/home" "$tmp/runtime" "$tmp/data" "$tmp/config" "$tmp/cache"

# A session bus that listens inside the temporary folder and knows no services to activate.
cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK \
  HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/data" \
  XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" ZARVI_KEYRING_LOG="$tmp/keyring.log" \
  dbus-run-session --config-file="$tmp/bus.conf" -- "$0" --inside "$mode" "$@" || status=$?
exit "$status"
