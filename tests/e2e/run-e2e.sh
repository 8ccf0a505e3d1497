#!/usr/bin/env bash
# Runs end-to-end suites against the built program:
#   run-e2e.sh PROGRAM X11-HELPER [SUITE.test.mjs...]   (all suites when none is named)
#   run-e2e.sh PROGRAM X11-HELPER TEST-EXECUTABLE       (a test program of its own)
# in a fresh desktop session (session.bash), as in CI.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/session.bash
source "$here/session.bash"

if [[ ${1:-} == --in-session ]]; then
  shift
  runner=(node --test --test-concurrency=1 --test-reporter=spec)
  # ZARVI_E2E_TEST_PATTERN runs only the cases whose names match (node's --test-name-pattern).
  if [[ -n ${ZARVI_E2E_TEST_PATTERN:-} ]]; then runner+=("--test-name-pattern=$ZARVI_E2E_TEST_PATTERN"); fi
  [[ $1 == *.mjs ]] || runner=()  # a test program of its own
  zarvi_keyring_and_display "${runner[@]}" "$@"
  exit
fi

program=$(realpath "$1")
x11_helper=$(realpath "$2")
shift 2
suites=("$@")
if ((${#suites[@]} == 0)); then suites=("$here"/*.test.mjs); fi

zarvi_e2e_dependencies "$here"
zarvi_fresh_desktop_folders zarvi-e2e
export ZARVI_PROGRAM="$program" ZARVI_X11_HELPER="$x11_helper"

cd "$here"
dbus-run-session -- "$here/run-e2e.sh" --in-session "${suites[@]}"
