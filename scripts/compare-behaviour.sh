#!/usr/bin/env bash
# Shows that two builds of the kit behave alike: builds BASE_REF and the
# working tree (or another ref), plays the same fixed runs with each under
# Wine against the stand-in firewall, and compares what every run leaves:
# the report kitrun saw, the stand-in's call log and state file, and the
# right-click keys under HKCR\exefile and HKCR\comfile.
#
#   scripts/compare-behaviour.sh [--current-ref REF] [--base-testbed] [--out DIR] [BASE_REF]
#
#   BASE_REF         the reference build (default 8453745)
#   --current-ref    compare against REF instead of the working tree
#   --base-testbed   run both kits with BASE_REF's stand-in and kitrun, so that
#                    only the kit itself differs between the two sides
#   --out DIR        where the captures, the two trees and the prefixes go
#                    (default /tmp/behaviour-out)
#
# Exit code: 0 every run the same, 1 some run differs or proves nothing,
# 2 a build or the setup failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# The oldest tree this script plays: its stand-in takes rejected values
# apart from refusals, and its build lays the test bed out as today.
base_ref=8453745
current_ref=""
base_testbed=0
out=/tmp/behaviour-out

usage() { sed -n '8,18p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --current-ref) current_ref=${2:?}; shift 2 ;;
    --base-testbed) base_testbed=1; shift ;;
    --out) out=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) base_ref=$1; shift ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

# ---- The fixed runs ---------------------------------------------------------

# Every row of the tools' fault table, the one the fault tests run: one tool
# on two programs, a Windows version, and the stand-in's fault (refuse=...,
# invalid=... or absent). All rows start from the fault seed below.
fault_table=$repo/tests/programs/fault_table.txt
fault_rows=()
while read -r tool version fault game_fate tool_fate extra; do
  case $tool in '' | '#'*) continue ;; esac
  if [ -z "$tool_fate" ] || [ -n "$extra" ]; then
    echo "not a row of five columns in $fault_table: $tool $version $fault $game_fate $tool_fate $extra" >&2
    exit 2
  fi
  fault_rows+=("$tool $version $fault")
done <"$fault_table"
[ "${#fault_rows[@]}" -gt 0 ] || { echo "no rows in $fault_table" >&2; exit 2; }
fault_arguments='C:\Games\game.exe C:\Tools\tool.exe'

tab=$'\t'
app() {  # name image
  echo "app${tab}Name=$1${tab}ProcessImageFileName=$2${tab}IPVersion=2${tab}RemoteAddresses=*${tab}Scope=0${tab}Enabled=-1"
}

# The fault rows' firewall, as fault_tests.cpp seeds it: another program of
# the same file name first, sharing the rule name, then both programs' rules
# and a port rule.
seed_faults() {
  zelvane_standin_rule game.exe seeded 'D:\Other\game.exe' 6 0 1
  zelvane_standin_rule game.exe seeded 'C:\Games\game.exe' 6 0 1
  zelvane_standin_rule 'Web server' seeded '' 6 0 1
  zelvane_standin_rule Game.exe seeded 'C:\GAMES\GAME.EXE' 6 0 2
  zelvane_standin_rule tool.exe seeded 'C:\Tools\tool.exe' 6 0 1
  app game.exe 'D:\Other\game.exe'
  app game.exe 'C:\Games\game.exe'
}

# The run list, one line each: name, then a description for the report.
list_runs() {
  echo "demo-1-set-win7 Verbhook.exe /set (win7)"
  echo "demo-2-allow Allow.exe from the menu on C:\\Games\\game.exe"
  echo "demo-3-block Block.exe from the menu on C:\\Games\\game.exe"
  echo "demo-4-remove Remove.exe from the menu on C:\\Games\\game.exe"
  echo "demo-5-unset-win7 Verbhook.exe /remove (win7)"
  echo "demo-6-set-winxp Verbhook.exe /set (winxp)"
  echo "demo-7-unset-winxp Verbhook.exe /remove (winxp)"
  local number=0 row tool version fault
  for row in "${fault_rows[@]}"; do
    number=$((number + 1))
    read -r tool version fault <<<"$row"
    printf 'fault-%02d %s.exe %s %s\n' "$number" "$tool" "$version" "$fault"
  done
}

# ---- Building ---------------------------------------------------------------

# Configures and builds a tree with the windows preset; the log beside it.
build_tree() {
  local tree=$1 log=$1.build.log
  echo "   building $tree"
  if ! (cd "$tree" && cmake --preset windows && cmake --build --preset windows) >"$log" 2>&1; then
    echo "build failed in $tree (log: $log):" >&2
    tail -20 "$log" >&2
    exit 2
  fi
}

# A worktree of a ref in the output folder, one per commit, kept for the next call.
tree_of_ref() {
  local sha tree
  sha=$(git -C "$repo" rev-parse --verify --short=12 "$1^{commit}") || { echo "no commit $1" >&2; exit 2; }
  tree=$out/tree-$sha
  if [ "$(git -C "$tree" rev-parse --short=12 HEAD 2>/dev/null)" != "$sha" ]; then
    rm -rf "$tree"
    git -C "$repo" worktree prune >&2
    git -C "$repo" worktree add --detach --quiet "$tree" "$sha" >&2
  fi
  echo "$tree"
}

# A fresh copy of the working tree as it is now (tracked and untracked files,
# not the ignored ones), so that a half-saved edit or another build in the
# tree cannot get in the way.
tree_of_working_copy() {
  local tree=$out/tree-working
  rm -rf "$tree"
  mkdir -p "$tree"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$tree"
  echo "$tree"
}

# A file of the test bed in a tree's build, where the windows preset puts it.
built_file() {
  local found=$1/build/windows/$2
  [ -f "$found" ] || { echo "no $2 in $1/build/windows" >&2; exit 2; }
  echo "$found"
}

# ---- Playing the runs under Wine ----------------------------------------------

winpath_root='C:\behaviour'
menu_key='HKCR\exefile\Shell\CmdZelvaneWindowsFirewall'

set_version() {
  [ "$1" = "${current_version:-}" ] && return
  wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f </dev/null >/dev/null 2>&1
  current_version=$1
}

# HKCR\exefile and HKCR\comfile back to how the fresh prefix had them.
reset_registry() {
  local key
  for key in exefile comfile; do
    wine reg delete "HKCR\\$key" /f </dev/null >/dev/null 2>&1 || true
    if [ -f "$work/fresh-$key.reg" ]; then
      wine reg import "$winpath_root\\fresh-$key.reg" </dev/null >/dev/null 2>&1
    fi
  done
}

# Both keys as UTF-8 text with Unix line ends; "(no key)" for a missing one.
export_registry() {
  local key
  for key in exefile comfile; do
    echo "== HKCR\\$key"
    rm -f "$work/export.reg"
    if wine reg export "HKCR\\$key" "$winpath_root\\export.reg" /y </dev/null >/dev/null 2>&1; then
      iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | sed '1s/^\xEF\xBB\xBF//' | tr -d '\r'
    else
      echo "(no key)"
    fi
  done
}

# The command Explorer runs for the menu's entry number $1 on C:\Games\game.exe.
menu_command() {
  local command
  command=$(zelvane_registry_default "$menu_key\\Shell\\Cmd$1\\command")
  echo "${command//%1/C:\\Games\\game.exe}"
}

# Runs one exact command line through kitrun and captures everything in $1.
# Further arguments are extra NAME=VALUE variables for the program.
run_case() {
  local dir=$1 line=$2 rc=0 variable
  shift 2
  local options=(--cwd "$winpath_root\\run"
    --env "ZELVANE_STANDIN_STATE=$winpath_root\\run\\firewall.txt"
    --env "ZELVANE_STANDIN_LOG=$winpath_root\\run\\calls.log")
  for variable in "$@"; do options+=(--env "$variable"); done
  mkdir -p "$dir"
  rm -f "$work/run/calls.log"
  {
    echo "command: $line"
    if [ -n "$line" ]; then
      wine "$winpath_root\\kitrun.exe" "${options[@]}" --unquote -- "$line" </dev/null 2>/dev/null || rc=$?
      echo "kitrun exit: $rc"
    fi
  } | tr -d '\r' >"$dir/run.txt"
  cat "$work/run/calls.log" 2>/dev/null >"$dir/calls.log" || echo "(no call log)" >"$dir/calls.log"
  cat "$work/run/firewall.txt" 2>/dev/null >"$dir/state.txt" || echo "(no state file)" >"$dir/state.txt"
  export_registry >"$dir/registry.txt"
  # Temporary rule names carry a fresh GUID each run, and the stand-in notes
  # each process by its id; object ids are kept.
  sed -i -E 's/( |%20)\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}/\1{GUID}/g' \
    "$dir/run.txt" "$dir/calls.log" "$dir/state.txt"
  sed -i -E 's/^! process [0-9]+ /! process {PID} /' "$dir/calls.log"
}

# Plays every run with the kit installed in the prefix $WINEPREFIX,
# capturing into $1/<run>.
play_kit() {
  local captures=$1 number tool version fault row extra
  work=$WINEPREFIX/drive_c/behaviour
  current_version=""
  mkdir -p "$work/run" "$WINEPREFIX/drive_c/Games"
  touch "$WINEPREFIX/drive_c/Games/game.exe"

  # The demo: install the menu, use each entry on the game, remove the menu;
  # then the legacy layout.
  reset_registry
  set_version win7
  run_case "$captures/demo-1-set-win7" "\"C:\\Zelvane\\Verbhook.exe\" /set"
  zelvane_demo_firewall >"$work/run/firewall.txt"
  number=1
  for tool in allow block remove; do
    run_case "$captures/demo-$((number + 1))-$tool" "$(menu_command $number)"
    number=$((number + 1))
  done
  run_case "$captures/demo-5-unset-win7" "\"C:\\Zelvane\\Verbhook.exe\" /remove"
  reset_registry
  set_version winxp
  run_case "$captures/demo-6-set-winxp" "\"C:\\Zelvane\\Verbhook.exe\" /set"
  run_case "$captures/demo-7-unset-winxp" "\"C:\\Zelvane\\Verbhook.exe\" /remove"

  # The fault table, each row from its own seed.
  reset_registry
  number=0
  for row in "${fault_rows[@]}"; do
    number=$((number + 1))
    read -r tool version fault <<<"$row"
    # What the fault tests pass the stand-in for the row.
    case $fault in
      refuse=*) extra=("ZELVANE_STANDIN_REFUSE=${fault#refuse=}") ;;
      invalid=*) extra=("ZELVANE_STANDIN_INVALID=${fault#invalid=}") ;;
      absent) extra=(ZELVANE_STANDIN_ABSENT=1) ;;
      *) echo "no such fault $fault in $fault_table" >&2; exit 2 ;;
    esac
    set_version "$version"
    seed_faults >"$work/run/firewall.txt"
    run_case "$(printf '%s/fault-%02d' "$captures" "$number")" \
      "\"C:\\Zelvane\\$tool.exe\" $fault_arguments" "${extra[@]}"
  done
}

# What a capture must hold to prove anything: the program ended under
# kitrun, a tool talked to the stand-in, and a row's refusal was met.
# Prints the reason when not.
capture_problem() {
  local dir=$1 name=$2 description=$3 fault=${3##* }
  grep -q '^exit code: ' "$dir/run.txt" || { echo "the program did not end under kitrun"; return; }
  case $name in
    demo-[234]-*) grep -q ' create HNetCfg\.' "$dir/calls.log" || echo "no call reached the stand-in" ;;
    fault-*)
      case $fault in
        refuse=* | invalid=*)
          grep -qE -- '-> (refused|0x80070057)$' "$dir/calls.log" || echo "the refusal never applied" ;;
      esac ;;
  esac
}

# ---- Main ----------------------------------------------------------------------

started=$SECONDS
echo "== Building"
base_tree=$(tree_of_ref "$base_ref")
build_tree "$base_tree"
if [ -n "$current_ref" ]; then
  current_tree=$(tree_of_ref "$current_ref")
  current_label=$current_ref
else
  current_tree=$(tree_of_working_copy)
  current_label="the working tree"
fi
[ "$current_tree" = "$base_tree" ] || build_tree "$current_tree"

# Wine, with a template of our own so as not to race others creating theirs.
export XDG_CACHE_HOME=$out/cache
source "$repo/scripts/wine-env.sh"
sides=(base current)
declare -A tree_of=([base]=$base_tree [current]=$current_tree)
declare -A display_of xvfb_of prefix_of player_of
cleanup() {
  local side
  for side in "${sides[@]}"; do
    if [ -n "${player_of[$side]:-}" ]; then kill "${player_of[$side]}" 2>/dev/null || true; fi
    if [ -n "${prefix_of[$side]:-}" ]; then
      WINEPREFIX=${prefix_of[$side]} wineserver -k 2>/dev/null || true
      rm -rf "${prefix_of[$side]}"
    fi
    if [ -n "${xvfb_of[$side]:-}" ]; then kill "${xvfb_of[$side]}" 2>/dev/null || true; fi
  done
}
trap cleanup EXIT

echo "== Preparing a prefix for each kit"
rm -rf "$out/base" "$out/current" "$out"/*.diff "$out"/play-*.log
for side in "${sides[@]}"; do
  tree=${tree_of[$side]}
  testbed=$tree
  [ "$base_testbed" = 1 ] && testbed=$base_tree
  standin=$(built_file "$testbed" tests/testbed/firewall/standin_firewall.dll)
  kitrun=$(built_file "$testbed" tests/testbed/harness/kitrun.exe)
  # A display each: the harness reads icons from the screen, so the two
  # sides' boxes must not cover each other.
  zelvane_start_display || exit 2
  display_of[$side]=$DISPLAY
  xvfb_of[$side]=$zelvane_xvfb_pid
  prefix_of[$side]=$out/prefix-$side
  zelvane_prepare_prefix_with_standin "${prefix_of[$side]}" "$standin"
  mkdir -p "$WINEPREFIX/drive_c/Zelvane" "$WINEPREFIX/drive_c/behaviour"
  cp "$tree"/build/kit/* "$WINEPREFIX/drive_c/Zelvane/"
  cp "$kitrun" "$WINEPREFIX/drive_c/behaviour/"
  # The classes as the fresh prefix has them, for resetting between runs.
  for key in exefile comfile; do
    wine reg export "HKCR\\$key" "$winpath_root\\fresh-$key.reg" /y </dev/null >/dev/null 2>&1 || true
  done
done

echo "== Playing $(list_runs | wc -l) runs with each kit"
for side in "${sides[@]}"; do
  (
    export DISPLAY=${display_of[$side]} WINEPREFIX=${prefix_of[$side]}
    play_kit "$out/$side"
  ) >"$out/play-$side.log" 2>&1 &
  player_of[$side]=$!
done
for side in "${sides[@]}"; do
  wait "${player_of[$side]}" || { echo "playing the $side kit failed:" >&2; tail "$out/play-$side.log" >&2; exit 2; }
  player_of[$side]=""
done

echo "== Comparing $base_ref with $current_label"
same=0 different=0 unproven=0
while read -r name description; do
  problem=""
  for side in "${sides[@]}"; do
    reason=$(capture_problem "$out/$side/$name" "$name" "$description")
    [ -n "$reason" ] && problem+="$side: $reason; "
  done
  note=""
  [ -z "$problem" ] || note=" (${problem%; })"
  if ! diff -ru "$out/base/$name" "$out/current/$name" >"$out/$name.diff"; then
    different=$((different + 1))
    printf 'DIFFERENT  %-18s %s%s\n' "$name" "$description" "$note"
    # Without the files' times, which differ anyway.
    sed -E 's/^((---|\+\+\+) [^\t]*)\t.*/\1/; s/^/    /' "$out/$name.diff"
  elif [ -n "$problem" ]; then
    unproven=$((unproven + 1))
    printf 'UNPROVEN   %-18s %s%s\n' "$name" "$description" "$note"
  else
    same=$((same + 1))
    printf 'same       %-18s %s\n' "$name" "$description"
    rm -f "$out/$name.diff"
  fi
done < <(list_runs)

echo
echo "$same same, $different different, $unproven proving nothing, in $((SECONDS - started)) s (captures in $out)"
[ "$different" = 0 ] && [ "$unproven" = 0 ]
