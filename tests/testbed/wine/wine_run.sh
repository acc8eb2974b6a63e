#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: wine, on the display and in
# the prefix that the Wine fixtures prepared (wine_fixture.sh).
#
#   wine_run.sh STATE PROGRAM [ARGUMENTS...]
set -euo pipefail
state=${1:?state folder}
shift
if [ ! -f "$state/env" ]; then
  echo "No Wine prefix in $state: run the tests through ctest, whose Wine fixtures prepare one." >&2
  exit 1
fi
source "$(cd "$(dirname "$0")" && pwd)/../../../scripts/wine-env.sh"
source "$state/env"
exec wine "$@"
