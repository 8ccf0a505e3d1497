#!/usr/bin/env bash
# Configures a build folder for Ninja: scripts/cmake-configure.sh SOURCE BUILD [CMAKE ARGUMENTS...]
# A folder that another generator made (checkouts before this one used Unix Makefiles) is
# configured afresh, as cmake refuses to switch generators in place.
set -euo pipefail
source=$1
build=$2
shift 2
if [[ -f $build/CMakeCache.txt ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  echo "$build was configured for another generator: configuring it afresh"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
exec cmake -G Ninja -S "$source" -B "$build" "$@"
