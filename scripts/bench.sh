#!/usr/bin/env bash
# The benchmark: builds the windows preset, prepares a throwaway Wine prefix
# with the stand-in firewall and prints the table (Markdown) of the tools
# against their limits, each goal with its measured figure and whether it is
# met, and why where it is not. Not part of the tests.
#
#   scripts/bench.sh [ROUNDS]         rounds per figure (a run of the kit and
#                                     of each of its limits), default 5
#
# ZELVANE_BUILD_DIR and ZELVANE_KIT_DIR choose other build and kit folders
# (default build/windows and build/kit); ZELVANE_BENCH_ONLY=TEXT runs only the
# rows whose name holds TEXT (in any case), and fails with the rows' names
# when none does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_DIR:-$root/build/windows}
kit=${ZELVANE_KIT_DIR:-$root/build/kit}
runs=${1:-5}

cmake --preset windows -B "$build" -DZELVANE_KIT_DIR="$kit" >/dev/null
cmake --build "$build" --target bench_driver

source "$root/scripts/wine-env.sh"
trap zelvane_wine_stop EXIT
zelvane_start_display
zelvane_prepare_prefix_with_standin "$build/bench-prefix" "$build/tests/testbed/firewall/standin_firewall.dll"

# Wine's services may hold a pipe open: the table goes through a file.
output="$build/bench-table.md"
echo "Running the benchmark ($runs rounds per figure, a few minutes)..." >&2
started=$SECONDS
status=0
wine "$build/bench/bench_driver.exe" --runs "$runs" ${ZELVANE_BENCH_ONLY:+--only "$ZELVANE_BENCH_ONLY"} \
  >"$output" 2>"$build/bench-stderr.log" </dev/null || status=$?
# No table: a wrong option, or an ONLY text that no row's name holds.
if [ "$status" -ne 0 ]; then
  cat "$build/bench-stderr.log" >&2
  exit "$status"
fi
echo "wine: $(wine --version), $(nproc) CPUs, $((SECONDS - started)) s"
echo
cat "$output"
if [ -s "$build/bench-stderr.log" ]; then
  echo
  echo "Runs that failed their check (left out of the figures), from $build/bench-stderr.log:"
  head -n 20 "$build/bench-stderr.log"
fi
