#!/usr/bin/env bash
# Shows that two builds of the kit behave alike: builds BASE_REF and the
# working tree (or another ref), plays the same fixed runs with each under
# Wine against the stand-in firewall, and compares what every run leaves:
# the boxes kitrun saw and answered, the stand-in's call log and state file,
# and the right-click keys under HKCR\exefile and HKCR\comfile.
#
#   scripts/compare-behaviour.sh [--current-ref REF] [--base-testbed] [--out DIR] [BASE_REF]
#
#   BASE_REF         the reference build (default 9352ce0)
#   --current-ref    compare against REF instead of the working tree
#   --base-testbed   run both kits with BASE_REF's stand-in firewall, so that
#                    only the kit itself differs between the two sides
#   --out DIR        where the captures, the two trees and the prefixes go
#                    (default /tmp/behaviour-out)
#
# The runs are played by the current side's kitrun, which starts several
# tools of one selection together, answers question boxes, and starts tools
# with a limited token.
#
# Exit code: 0 every run the same, 1 some run differs or proves nothing,
# 2 a build or the setup failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# The reference by default, and the oldest tree this script plays: its
# tools share selections, take folders and offer the retry as administrator.
base_ref=9352ce0
current_ref=""
base_testbed=0
out=/tmp/behaviour-out

usage() { sed -n '8,22p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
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
# The firewall every row starts from, the file fault_tests.cpp seeds.
fault_seed=$repo/tests/programs/fault_seed.txt
[ -f "$fault_seed" ] || { echo "no $fault_seed" >&2; exit 2; }
seed_faults() { grep -v '^#' "$fault_seed"; }

# The tools' lock and the window each tool has while it waits for it: held
# by kitrun until every tool of a selection waits, so that they always share
# one run, however the machine schedules them.
tools_lock='Local\ZelvaneFirewallKitTools'
tool_window_class=ZelvaneToolWindow

# Explorer's command for a file: the program quoted, then "%1".
explorer_line() { echo "\"C:\\Zelvane\\$1\"\"$2\""; }
folder_line() { echo "\"C:\\Zelvane\\$1\" /folder \"$2\""; }

# The files of the folder runs, empty: their names are all the tools read.
folder_files=('C:\Games\Foo\foo.exe' 'C:\Games\Foo\bin\helper.exe' 'C:\Games\Foo\tools\setup.com'
  'C:\Games\Foo\readme.txt' 'C:\Games\One\a.exe' 'C:\Games\One\deep\b.com' 'C:\Games\Two\c.exe')
# The 15 files of one selection, each in a folder of its own.
selection_files=()
for number in $(seq 100 114); do selection_files+=("C:\\Apps\\app$number\\app$number.exe"); done
# A program under the prefix's %ProgramFiles% (C:\Program Files, checked
# when the prefix is made), by the variable and by the plain path.
spelled_by_variable='%ProgramFiles%\Foo\a.exe'
spelled_plainly='C:\Program Files\Foo\a.exe'

# The folder runs' firewall: an old allow rule of one program of the tree,
# and another program's rule.
seed_folders() {
  zelvane_standin_rule Other seeded 'C:\Other\other.exe' 6 1 1
  zelvane_standin_rule foo.exe old 'C:\Games\Foo\foo.exe' 6 1 1
  zelvane_standin_rule a.exe old 'C:\Games\One\a.exe' 6 1 2
}
# The selection's: an old inbound rule of every other file, and a port rule.
seed_selection() {
  local path index=0
  zelvane_standin_rule 'Web server' 'port 80' '' 6 1 1
  for path in "${selection_files[@]}"; do
    [ $((index % 2)) = 0 ] && zelvane_standin_rule 'Old app' seeded "$path" 6 1 1
    index=$((index + 1))
  done
}
# The variable runs': an old rule by the variable, as Windows spells its own.
seed_variables() {
  zelvane_standin_rule a.exe old "$spelled_by_variable" 6 1 1
  zelvane_standin_rule 'Web server' 'port 80' '' 6 1 1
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
  echo "folder-yes Block.exe /folder C:\\Games\\Foo, the question answered Yes"
  echo "folder-selection two Block.exe /folder of one selection, answered Yes"
  echo "selection-15 15 Block.exe of one selection, a file each"
  echo "variable-first Block.exe %ProgramFiles%\\Foo\\a.exe then C:\\Program Files\\Foo\\a.exe"
  echo "variable-last Block.exe C:\\Program Files\\Foo\\a.exe then %ProgramFiles%\\Foo\\a.exe"
  echo "retry-limited Block.exe limited, refused, its retry as administrator answered Yes"
  echo "folder-and-variable Block.exe on C:\\Program Files\\Foo and %ProgramFiles%\\Foo\\a.exe, answered Yes"
  echo "file-and-empty-folder Block.exe on C:\\Games\\game.exe and the empty C:\\Games\\Saves"
  echo "link-into-windows Block.exe /folder C:\\Games\\winlink, a link to system32, answered Yes"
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
  if ! (cd "$tree" && cmake --preset windows && cmake --build --preset windows -j6) >"$log" 2>&1; then
    echo "build failed in $tree (log: $log):" >&2
    tail -20 "$log" >&2
    exit 2
  fi
}

# The files of a ref in the output folder, one folder per commit, kept with
# its build for the next call. An archive rather than a worktree, so that the
# repository's own list of worktrees stays as it is.
tree_of_ref() {
  local sha tree
  sha=$(git -C "$repo" rev-parse --verify --short=12 "$1^{commit}") || { echo "no commit $1" >&2; exit 2; }
  tree=$out/tree-$sha
  if [ "$(cat "$tree.commit" 2>/dev/null)" != "$sha" ]; then
    rm -rf "$tree" "$tree.commit"
    mkdir -p "$tree"
    git -C "$repo" archive "$sha" | tar -xf - -C "$tree"
    echo "$sha" >"$tree.commit"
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

# An empty file at a path of drive C: of the prefix, its folders made.
touch_in_prefix() {
  local unix=$WINEPREFIX/drive_c/${1#C:\\}
  unix=${unix//\\//}
  mkdir -p "$(dirname "$unix")"
  touch "$unix"
}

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

# Runs exact command lines through kitrun and captures everything in $1:
#   run_case DIR [--env NAME=VALUE | --answer yes|no | --limited | --selection]... -- LINE...
# Several lines are tools of one selection, started together; --selection
# holds the tools' lock until each of them waits for it.
run_case() {
  local dir=$1 rc=0 line
  shift
  local options=(--cwd "$winpath_root\\run"
    --env "ZELVANE_STANDIN_STATE=$winpath_root\\run\\firewall.txt"
    --env "ZELVANE_STANDIN_LOG=$winpath_root\\run\\calls.log")
  while [ "$1" != -- ]; do
    case $1 in
      --env | --answer) options+=("$1" "$2"); shift 2 ;;
      --limited) options+=("$1"); shift ;;
      --selection) options+=(--hold "$tools_lock" --until-window "$tool_window_class"); shift ;;
      *) echo "run_case: unknown option $1" >&2; exit 2 ;;
    esac
  done
  shift
  mkdir -p "$dir"
  rm -f "$work/run/calls.log"
  {
    for line in "$@"; do echo "command: $line"; done
    wine "$winpath_root\\kitrun.exe" "${options[@]}" --unquote -- "$@" </dev/null 2>/dev/null || rc=$?
    echo "kitrun exit: $rc"
  } | tr -d '\r' >"$dir/run.txt"
  cat "$work/run/calls.log" 2>/dev/null >"$dir/calls.log" || echo "(no call log)" >"$dir/calls.log"
  cat "$work/run/firewall.txt" 2>/dev/null >"$dir/state.txt" || echo "(no state file)" >"$dir/state.txt"
  export_registry >"$dir/registry.txt"
  # Temporary rule names carry a fresh GUID each run, and the stand-in notes
  # each process by its id; object ids are kept.
  sed -i -E 's/( |%20)\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}/\1{GUID}/g' \
    "$dir/run.txt" "$dir/calls.log" "$dir/state.txt"
  sed -i -E 's/^! process [0-9]+ /! process {PID} /' "$dir/calls.log"
  # Which tool of a selection runs for all of them is the machine's choice;
  # a command line that is none of theirs (a retry's) is kept. Whether and
  # when the others show their window while they wait is the machine's too.
  if [ $# -gt 1 ]; then
    sed -i '/^window: /d' "$dir/run.txt"
    printf '%s\n' "$@" | awk -F'\n' '
      NR == FNR { started[$0] = 1; next }
      /^! process / && match($0, / elevated=[01] /) && (substr($0, RSTART + RLENGTH) in started) {
        $0 = substr($0, 1, RSTART + RLENGTH - 1) "{a tool of the selection}"
      }
      { print }' - "$dir/calls.log" >"$dir/calls.log.tmp"
    mv "$dir/calls.log.tmp" "$dir/calls.log"
  fi
}

# Plays every run with the kit installed in the prefix $WINEPREFIX,
# capturing into $1/<run>.
play_kit() {
  local captures=$1 number tool version fault row extra
  work=$WINEPREFIX/drive_c/behaviour
  current_version=""
  mkdir -p "$work/run"
  local file
  for file in 'C:\Games\game.exe' "${folder_files[@]}" "$spelled_plainly"; do touch_in_prefix "$file"; done
  # An empty folder beside a program, and a folder that is a link into Windows.
  mkdir -p "$WINEPREFIX/drive_c/Games/Saves"
  ln -sfn "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/drive_c/Games/winlink"

  # The demo: install the menu, use each entry on the game, remove the menu;
  # then the legacy layout.
  reset_registry
  set_version win7
  run_case "$captures/demo-1-set-win7" -- "\"C:\\Zelvane\\Verbhook.exe\" /set"
  zelvane_demo_firewall >"$work/run/firewall.txt"
  number=1
  for tool in allow block remove; do
    run_case "$captures/demo-$((number + 1))-$tool" -- "$(menu_command $number)"
    number=$((number + 1))
  done
  run_case "$captures/demo-5-unset-win7" -- "\"C:\\Zelvane\\Verbhook.exe\" /remove"
  reset_registry
  set_version winxp
  run_case "$captures/demo-6-set-winxp" -- "\"C:\\Zelvane\\Verbhook.exe\" /set"
  run_case "$captures/demo-7-unset-winxp" -- "\"C:\\Zelvane\\Verbhook.exe\" /remove"

  # Folders, selections, spellings and the retry, each from its own seed.
  reset_registry
  set_version win7
  seed_folders >"$work/run/firewall.txt"
  run_case "$captures/folder-yes" --answer yes -- "$(folder_line Block.exe 'C:\Games\Foo')"
  seed_folders >"$work/run/firewall.txt"
  run_case "$captures/folder-selection" --answer yes --selection -- \
    "$(folder_line Block.exe 'C:\Games\One')" "$(folder_line Block.exe 'C:\Games\Two')"
  local lines=() path
  for path in "${selection_files[@]}"; do lines+=("$(explorer_line Block.exe "$path")"); done
  seed_selection >"$work/run/firewall.txt"
  run_case "$captures/selection-15" --selection -- "${lines[@]}"
  seed_variables >"$work/run/firewall.txt"
  run_case "$captures/variable-first" -- "\"C:\\Zelvane\\Block.exe\" \"$spelled_by_variable\" \"$spelled_plainly\""
  seed_variables >"$work/run/firewall.txt"
  run_case "$captures/variable-last" -- "\"C:\\Zelvane\\Block.exe\" \"$spelled_plainly\" \"$spelled_by_variable\""
  seed_faults >"$work/run/firewall.txt"
  run_case "$captures/retry-limited" --limited --answer yes -- "$(explorer_line Block.exe 'C:\Games\game.exe')"
  seed_variables >"$work/run/firewall.txt"
  run_case "$captures/folder-and-variable" --answer yes -- \
    "\"C:\\Zelvane\\Block.exe\" \"C:\\Program Files\\Foo\" \"$spelled_by_variable\""
  seed_faults >"$work/run/firewall.txt"
  run_case "$captures/file-and-empty-folder" -- "\"C:\\Zelvane\\Block.exe\" \"C:\\Games\\game.exe\" \"C:\\Games\\Saves\""
  seed_faults >"$work/run/firewall.txt"
  run_case "$captures/link-into-windows" --answer yes -- "$(folder_line Block.exe 'C:\Games\winlink')"

  # The fault table, each row from its own seed.
  reset_registry
  number=0
  for row in "${fault_rows[@]}"; do
    number=$((number + 1))
    read -r tool version fault <<<"$row"
    # What the fault tests pass the stand-in for the row.
    case $fault in
      refuse=*) extra=ZELVANE_STANDIN_REFUSE=${fault#refuse=} ;;
      invalid=*) extra=ZELVANE_STANDIN_INVALID=${fault#invalid=} ;;
      absent) extra=ZELVANE_STANDIN_ABSENT=1 ;;
      *) echo "no such fault $fault in $fault_table" >&2; exit 2 ;;
    esac
    set_version "$version"
    seed_faults >"$work/run/firewall.txt"
    run_case "$(printf '%s/fault-%02d' "$captures" "$number")" --env "$extra" -- \
      "\"C:\\Zelvane\\$tool.exe\" $fault_arguments"
  done
}

# What a capture must hold to prove anything: the program ended under
# kitrun, a tool talked to the stand-in, and a row's refusal was met.
# Prints the reason when not.
capture_problem() {
  local dir=$1 name=$2 description=$3 fault=${3##* }
  grep -q '^exit code: ' "$dir/run.txt" || { echo "the program did not end under kitrun"; return; }
  local tools
  tools=$(grep -c '^command: ' "$dir/run.txt")
  [ "$(grep -c '^exit code: ' "$dir/run.txt")" = "$tools" ] || { echo "not all $tools tools ended"; return; }
  case $name in
    demo-[234]-* | selection-* | variable-*)
      grep -q ' create HNetCfg\.' "$dir/calls.log" || echo "no call reached the stand-in" ;;
    folder-*)
      grep -q '^buttons: yes no' "$dir/run.txt" || { echo "no question answered"; return; }
      grep -q ' create HNetCfg\.' "$dir/calls.log" || echo "no call reached the stand-in" ;;
    retry-*)
      [ "$(grep -c '^! process {PID} elevated=0 ' "$dir/calls.log")" -ge 2 ] || echo "no retry used the stand-in" ;;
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
# The runs need the options of the current side's kitrun.
kitrun=$(built_file "$current_tree" tests/testbed/harness/kitrun.exe)
rm -rf "$out/base" "$out/current" "$out"/*.diff "$out"/play-*.log
for side in "${sides[@]}"; do
  tree=${tree_of[$side]}
  testbed=$tree
  [ "$base_testbed" = 1 ] && testbed=$base_tree
  standin=$(built_file "$testbed" tests/testbed/firewall/standin_firewall.dll)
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
  program_files=$(wine cmd.exe /c echo %ProgramFiles% </dev/null 2>/dev/null | tr -d '\r')
  if [ "$program_files\\${spelled_by_variable#%ProgramFiles%\\}" != "$spelled_plainly" ]; then
    echo "the prefix's %ProgramFiles% is $program_files, not what $spelled_plainly needs" >&2
    exit 2
  fi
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
