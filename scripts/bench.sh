#!/usr/bin/env bash
# The benchmark: builds the windows preset, prepares a throwaway Wine prefix
# with the stand-in firewall and prints the table (Markdown) of the kit's
# programs against their limits. Not part of the tests.
#
#   scripts/bench.sh [RUNS]          RUNS per figure, default 7
#
# ZELVANE_BUILD_DIR and ZELVANE_KIT_DIR choose other build and kit folders.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_DIR:-$root/build/windows}
kit=${ZELVANE_KIT_DIR:-$root/build/kit}
runs=${1:-7}

cmake --preset windows -B "$build" -DZELVANE_KIT_DIR="$kit" >/dev/null
cmake --build "$build" --target bench_driver

source "$root/scripts/wine-env.sh"
trap zelvane_wine_stop EXIT
zelvane_start_display
zelvane_prepare_prefix_with_standin "$build/bench-prefix" "$build/tests/testbed/firewall/standin_firewall.dll"

# Wine's services may hold a pipe open: the table goes through a file.
output="$build/bench-table.md"
echo "Running the benchmark ($runs runs per figure, a few minutes)..." >&2
wine "$build/bench/bench_driver.exe" --runs "$runs" >"$output" 2>"$build/bench-stderr.log" </dev/null
echo "wine: $(wine --version), $(nproc) CPUs"
echo
cat "$output"
