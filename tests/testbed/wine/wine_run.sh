#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: wine, on the display and in
# the prefix that the Wine fixtures prepared (wine_fixture.sh).
#
#   wine_run.sh STATE PROGRAM [ARGUMENTS...]
#
# A helper that Wine starts on a program's behalf (a service, the crash
# debugger) inherits the program's output and may outlive it, and CTest
# waits until its output is closed: the output goes through a file, and the
# run ends when the program does.
set -euo pipefail
state=${1:?state folder}
shift
if [ ! -f "$state/env" ]; then
  echo "No Wine prefix in $state: run the tests through ctest, whose Wine fixtures prepare one." >&2
  exit 1
fi
source "$(cd "$(dirname "$0")" && pwd)/../../../scripts/wine-env.sh"
source "$state/env"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1 </dev/null &
program=$!
trap 'kill "$program" 2>/dev/null; exit 143' TERM INT
status=0
wait "$program" || status=$?
cat "$output"
exit "$status"
