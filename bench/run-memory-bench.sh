#!/usr/bin/env bash
# Runs bench/memory_bench against the built program in a fresh user session: a virtual
# X server, a private D-Bus session, and home and XDG folders of its own, removed after.
#   bench/run-memory-bench.sh BUILD-DIR [memory_bench options...]
set -euo pipefail
build=$(realpath "${1:?usage: run-memory-bench.sh BUILD-DIR [options]}")
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvi-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,data,config,cache,tmp}
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/bench/memory_bench" "$build/zarvi-translator" "$@"
