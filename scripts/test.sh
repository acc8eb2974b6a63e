#!/usr/bin/env bash
# Builds everything and runs every test: the portable core natively under the
# sanitizers, its fuzz targets, then the real programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Formatting first: cheap, and it names the files to fix.
scripts/check-format.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

# The fuzz targets of the portable core, each for a bounded time.
scripts/fuzz.sh "${ZELVANE_FUZZ_SECONDS:-30}"

cmake --preset windows
cmake --build --preset windows

source scripts/wine-env.sh
trap zelvane_wine_stop EXIT
zelvane_start_display
zelvane_prepare_prefix "$PWD/build/wine-prefix" "$PWD/build/windows/tests/testbed/firewall/standin_firewall.dll"
ctest --preset windows
