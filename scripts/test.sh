#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# formatting check, the portable core natively under the sanitizers, its fuzz
# targets, then the real programs under Wine. One line per phase; each phase's
# whole output is in build/logs/<phase>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

logs=build/logs
mkdir -p "$logs"

duration() {
  if [ "$1" -lt 60 ]; then echo "$1 s"; else echo "$(($1 / 60)) min $(($1 % 60)) s"; fi
}

# The ctest summary of a log, as "N passed, N failed".
test_counts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' "$1" | tail -n 1 |
    awk '{ print $1 - $2 " passed, " $2 " failed" }'
}

passed_tests=0
# Runs the rest of the arguments as phase $1, its output into its log.
phase() {
  local name=$1 log="$logs/$1.log" start=$SECONDS status counts
  shift
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1 </dev/null
  status=$?
  set -e
  local took=$((SECONDS - start))
  local dots="..............."
  if [ "$status" -ne 0 ]; then
    printf '%s %s FAILED (%s)\n' "$name" "${dots:${#name}}" "$(duration "$took")"
    echo "FAILED: $name — see $log"
    tail -n 30 "$log"
    exit 1
  fi
  counts=$(test_counts "$log")
  printf '%s %s ok (%s%s)\n' "$name" "${dots:${#name}}" "$(duration "$took")" "${counts:+; tests $counts}"
  [ -z "$counts" ] || passed_tests=$((passed_tests + ${counts%% passed*}))
}

native_tests() {
  cmake --preset native
  cmake --build --preset native
  ctest --preset native
}

windows_build() {
  cmake --preset windows
  cmake --build --preset windows
}

# The real programs under Wine; CTest's fixtures start the display, make the
# throwaway prefix with the stand-in firewall, and stop them after.
wine_tests() {
  ctest --preset windows
}

begin=$SECONDS
# Formatting first: cheap, and its log names the files to fix.
phase format scripts/check-format.sh
phase native native_tests
# The fuzz targets of the portable core, each for a bounded time.
phase fuzz scripts/fuzz.sh "${ZELVANE_FUZZ_SECONDS:-30}"
phase windows windows_build
phase wine wine_tests

echo "tests: $passed_tests passed, 0 failed"
echo "All phases passed in $(duration $((SECONDS - begin))); logs in $logs/"
