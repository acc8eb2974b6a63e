#!/usr/bin/env bash
# Takes the screenshots shown in the README: runs the window tests under Wine
# and Xvfb with ZELVANE_SCREENSHOT_DIR set, then turns their BMPs into PNGs
# in docs/. ZELVANE_BUILD_DIR and ZELVANE_KIT_DIR choose other build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_DIR:-$root/build/windows}
cd "$root"

cmake --preset windows -B "$build" ${ZELVANE_KIT_DIR:+-DZELVANE_KIT_DIR="$ZELVANE_KIT_DIR"} >/dev/null
cmake --build "$build" --target window_program_tests

shots=$(mktemp -d)
source scripts/wine-env.sh
trap 'zelvane_wine_stop; rm -rf "$shots"' EXIT
zelvane_start_display
zelvane_prepare_prefix "$build/screenshot-prefix" "$build/tests/testbed/firewall/standin_firewall.dll"
ZELVANE_SCREENSHOT_DIR="$shots" ctest --test-dir "$build" -R '^WindowTest\.' --output-on-failure -j1

mkdir -p docs
for bmp in "$shots"/*.bmp; do
  png="docs/$(basename "${bmp%.bmp}").png"
  convert "$bmp" -strip "$png"
  echo "wrote $png"
done
