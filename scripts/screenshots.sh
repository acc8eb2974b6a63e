#!/usr/bin/env bash
# Takes the screenshots shown in the README: runs the window tests, and the
# rules view's test whose box is docs/rules.png, under Wine and Xvfb (CTest's
# Wine fixtures prepare both) with ZELVANE_SCREENSHOT_DIR set, then turns
# their BMPs into PNGs in docs/. ZELVANE_BUILD_DIR and ZELVANE_KIT_DIR choose other build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_DIR:-$root/build/windows}
cd "$root"

cmake --preset windows -B "$build" ${ZELVANE_KIT_DIR:+-DZELVANE_KIT_DIR="$ZELVANE_KIT_DIR"} >/dev/null
cmake --build "$build" --target window_program_tests rules_view_program_tests

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
ZELVANE_SCREENSHOT_DIR="$shots" ctest --test-dir "$build" -R '^(WindowTest\.|RulesViewTest\.ListsExactlyWhatRemoveTakes)' --output-on-failure -j1

mkdir -p docs
for bmp in "$shots"/*.bmp; do
  png="docs/$(basename "${bmp%.bmp}").png"
  convert "$bmp" -strip "$png"
  echo "wrote $png"
done
