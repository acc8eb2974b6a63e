#!/usr/bin/env bash
# The Wine side of a test run, as CTest fixtures:
#
#   wine_fixture.sh display-start STATE    an Xvfb display of its own
#   wine_fixture.sh prefix-start STATE     a throwaway prefix from the cached
#                                          template, one persistent wineserver
#   wine_fixture.sh standin-register STATE DLL
#                                          the stand-in firewall registered in it
#   wine_fixture.sh prefix-stop STATE      the wineserver ended
#   wine_fixture.sh display-stop STATE     the display ended
#
# What later steps and wine_run.sh need is kept in STATE/env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"

step=${1:?step}
state=${2:?state folder}
env_file="$state/env"
mkdir -p "$state"
[ -f "$env_file" ] && source "$env_file"

remember() { echo "export $1=$(printf '%q' "$2")" >>"$env_file"; }

case $step in
  display-start)
    : >"$env_file"
    # Detached and away from CTest's pipes, so it outlives this step.
    zelvane_start_display </dev/null >"$state/xvfb.log" 2>&1
    remember DISPLAY "$DISPLAY"
    remember ZELVANE_XVFB_PID "$zelvane_xvfb_pid"
    echo "display $DISPLAY"
    ;;
  prefix-start)
    zelvane_prepare_prefix "$state/prefix" </dev/null >"$state/prefix.log" 2>&1
    remember WINEPREFIX "$WINEPREFIX"
    echo "prefix $WINEPREFIX"
    ;;
  standin-register)
    zelvane_register_standin "${3:?stand-in DLL}" </dev/null >"$state/standin.log" 2>&1
    echo "stand-in firewall registered"
    ;;
  prefix-stop)
    zelvane_stop_prefix
    ;;
  display-stop)
    # The display was started by display-start, in a shell of its own.
    zelvane_xvfb_pid=${ZELVANE_XVFB_PID:-}
    zelvane_stop_display
    rm -f "$env_file"
    ;;
  *)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
