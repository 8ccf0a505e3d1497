#!/usr/bin/env bash
# Runs a command as a fresh desktop user would meet the program, in the end-to-end tests'
# desktop session (tests/e2e/session.bash).
#   bench/desktop-session.sh BUILD-DIR COMMAND [ARGS...]
# The command finds the built program and helpers in ZARVI_PROGRAM, ZARVI_X11_HELPER and
# ZARVI_BUILD.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/session.bash
source "$here/../tests/e2e/session.bash"

if [[ ${1:-} == --in-session ]]; then
  shift
  zarvi_keyring_and_display "$@"
  exit
fi

build=$(realpath "${1:?usage: desktop-session.sh BUILD-DIR COMMAND [ARGS...]}")
shift

zarvi_e2e_dependencies "$here/../tests/e2e"
zarvi_fresh_desktop_folders zarvi-bench
export ZARVI_BUILD="$build" ZARVI_PROGRAM=${ZARVI_PROGRAM:-$build/zarvi-translator}
export ZARVI_X11_HELPER="$build/tests/e2e/zarvi_e2e_x11"
dbus-run-session -- "$here/desktop-session.sh" --in-session "$@"
