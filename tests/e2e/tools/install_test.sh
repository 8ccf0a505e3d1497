#!/usr/bin/env bash
# make install puts the program, its desktop entry and its icons under PREFIX;
# make uninstall removes exactly those files and nothing else, then the folders left empty.
#   install_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source_dir=$1
build_dir=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zarvi-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
mkdir -p "$prefix/share/applications"
echo keep >"$prefix/share/applications/other.desktop"

make -s -C "$source_dir" install-files BUILD="$build_dir" PREFIX="$prefix" >/dev/null
expected="bin/zarvi-translator
share/applications/other.desktop
share/applications/zarvi-translator.desktop
share/icons/hicolor/128x128/apps/zarvi-translator.png
share/icons/hicolor/128x128@2/apps/zarvi-translator.png
share/icons/hicolor/32x32/apps/zarvi-translator.png"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || { echo "installed files differ:"; echo "$actual"; exit 1; }
cmp "$build_dir/zarvi-translator" "$prefix/bin/zarvi-translator"
[[ -x $prefix/bin/zarvi-translator ]]
grep -qx "Exec=$prefix/bin/zarvi-translator" "$prefix/share/applications/zarvi-translator.desktop"
grep -qx "Icon=zarvi-translator" "$prefix/share/applications/zarvi-translator.desktop"
cmp "$source_dir/icons/128x128@2x.png" "$prefix/share/icons/hicolor/128x128@2/apps/zarvi-translator.png"
# No error, warning or hint (a hint alone leaves the status 0).
report=$(desktop-file-validate "$prefix/share/applications/zarvi-translator.desktop" 2>&1) \
  && [[ -z $report ]] || { echo "desktop-file-validate: $report"; exit 1; }

make -s -C "$source_dir" uninstall PREFIX="$prefix" >/dev/null
left=$(cd "$prefix" && find . -type f | sed 's|^\./||')
[[ $left == "share/applications/other.desktop" ]] || { echo "left after uninstall:"; echo "$left"; exit 1; }
folders=$(cd "$prefix" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
[[ $folders == $'share\nshare/applications' ]] || { echo "folders left after uninstall:"; echo "$folders"; exit 1; }

# Into an empty PREFIX and out again: nothing is left in it.
rm -rf "$prefix" && mkdir "$prefix"
make -s -C "$source_dir" install-files BUILD="$build_dir" PREFIX="$prefix" >/dev/null
make -s -C "$source_dir" uninstall PREFIX="$prefix" >/dev/null
left=$(cd "$prefix" && find . -mindepth 1)
[[ -z $left ]] || { echo "left in an empty prefix after uninstall:"; echo "$left"; exit 1; }
echo "install and uninstall: ok"
