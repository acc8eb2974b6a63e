#!/usr/bin/env bash
# The kit's job, played on this machine: the real programs under Wine, against
# the stand-in firewall, as a user who right-clicks a program would start them.
# Installs what is missing first; the slow steps' output goes to build/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
logs=build/logs
mkdir -p "$logs"

# Runs a slow step quietly into its log, and shows the log's end if it fails.
quietly() {
  local log="$logs/$1.log"
  shift
  if ! "$@" >"$log" 2>&1 </dev/null; then
    echo "FAILED — see $log"
    tail -n 30 "$log"
    exit 1
  fi
}

echo "Building the kit (mingw-w64, 32-bit Windows)..."
quietly demo-build bash -c 'cmake --preset windows && cmake --build --preset windows'
build=build/windows

echo "Starting Wine..."
source scripts/wine-env.sh
trap zelvane_wine_stop EXIT
zelvane_start_display
zelvane_prepare_prefix_with_standin "$PWD/build/demo-prefix" "$build/tests/testbed/firewall/standin_firewall.dll"

mkdir -p "$WINEPREFIX/drive_c/Zelvane" "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/demo"
cp build/kit/* "$WINEPREFIX/drive_c/Zelvane/"
cp "$build/tests/testbed/harness/kitrun.exe" "$WINEPREFIX/drive_c/demo/"
touch "$WINEPREFIX/drive_c/Games/game.exe"
state="$WINEPREFIX/drive_c/demo/firewall.txt"

zelvane_demo_firewall >"$state"

show_rules() {
  echo "-- firewall rules $1:"
  awk -F'\t' '$1 == "rule" {
      line = "  "
      for (i = 2; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] == "Name" || kv[1] == "ApplicationName" || kv[1] == "Direction" || kv[1] == "Action") {
          value = substr($i, length(kv[1]) + 2)
          if (kv[1] == "Direction") value = (value == 1 ? "in" : "out")
          if (kv[1] == "Action") value = (value == 1 ? "allow" : "block")
          line = line kv[1] "=" (value == "" ? "(none)" : value) "  "
        }
      }
      print line
    }' "$state"
}

# The rules in short, one per line: action, direction, and the program, or
# the rule's name when it has none.
rule_cells() {
  awk -F'\t' '$1 == "rule" {
      split("", field)
      for (i = 2; i <= NF; i++) {
        eq = index($i, "=")
        key = eq ? substr($i, 1, eq - 1) : $i
        field[key] = eq ? substr($i, eq + 1) : ""
      }
      program = field["ApplicationName"] == "" ? "\"" field["Name"] "\"" : field["ApplicationName"]
      printf "%s %-3s %s\n", (field["Action"] == 1 ? "allow" : "block"), (field["Direction"] == 1 ? "in" : "out"), program
    }' "$state"
}

# Starts a command line exactly as Explorer would, prints its message box and
# presses OK (or, with "--answer yes" after the line, Yes to a question).
run_exact() {
  local line=$1
  shift
  echo "-> $line"
  wine 'C:\demo\kitrun.exe' --env 'ZELVANE_STANDIN_STATE=C:\demo\firewall.txt' "$@" --unquote -- "$line" \
    </dev/null >"$WINEPREFIX/drive_c/demo/run.txt" 2>/dev/null || true
  tr -d '\r' <"$WINEPREFIX/drive_c/demo/run.txt" | sed 's/^/   /'
}

echo
echo "== Installing the right-click menu: C:\\Zelvane\\Verbhook.exe /set =="
wine 'C:\Zelvane\Verbhook.exe' /set </dev/null >/dev/null 2>&1 && echo "   exit code 0" || echo "   exit code $?"
base='HKCR\exefile\Shell\CmdZelvaneWindowsFirewall'
wine reg query "$base" </dev/null 2>/dev/null | tr -d '\r' | grep -E 'MUIVerb|icon' | sed 's/^ */   /'

show_rules "before"

# The menu's fourth entry, Rules.exe, shows the game's rules as the firewall
# holds them, and changes none.
show_rules_box() {
  local command
  command=$(zelvane_registry_default "$base\\Shell\\Cmd4\\command")
  echo
  echo "== Right-click C:\\Games\\game.exe > Zelvane - Windows Firewall > Show Windows Firewall Rules, $1 =="
  echo "   registry command: $command (it reads, and changes nothing)"
  run_exact "${command//%1/C:\\Games\\game.exe}"
}
show_rules_box "before Allow"

number=1
for tool in Allow Block Remove; do
  command=$(zelvane_registry_default "$base\\Shell\\Cmd$number\\command")
  number=$((number + 1))
  echo
  echo "== Right-click C:\\Games\\game.exe > Zelvane - Windows Firewall > $tool =="
  echo "   registry command: $command"
  run_exact "${command//%1/C:\\Games\\game.exe}"
  show_rules "after $tool"
  rule_cells >"$WINEPREFIX/drive_c/demo/after-$tool.txt"
  if [ "$tool" = Allow ]; then show_rules_box "after Allow"; fi
done

echo
echo "== A program's folder after an update: Block on C:\\Games\\App, before and after app-1.0.71 becomes app-1.0.72 =="
mkdir -p "$WINEPREFIX/drive_c/Games/App/app-1.0.71"
touch "$WINEPREFIX/drive_c/Games/App/app-1.0.71/app.exe"
run_exact '"C:\Zelvane\Block.exe" /folder "C:\Games\App"' --answer yes
mv "$WINEPREFIX/drive_c/Games/App/app-1.0.71" "$WINEPREFIX/drive_c/Games/App/app-1.0.72"
run_exact '"C:\Zelvane\Block.exe" /folder "C:\Games\App"' --answer yes
show_rules "after the second click: one pair, for app-1.0.72"

echo
echo "== A script: start /wait Allow.exe /quiet C:\\Games\\game.exe (no window, the exit code alone) =="
run_exact '"C:\Zelvane\Allow.exe" /quiet C:\Games\game.exe'

echo
echo "== The kit's own rules: Remove.exe /kitrules (Start menu: Remove the Kit's Firewall Rules) =="
run_exact '"C:\Zelvane\Remove.exe" /kitrules' --answer yes
show_rules "after removing the kit's own rules"

echo
echo "== Removing the right-click menu: Verbhook.exe /remove =="
wine 'C:\Zelvane\Verbhook.exe' /remove </dev/null >/dev/null 2>&1 && echo "   exit code 0" || echo "   exit code $?"
wine reg query "$base" </dev/null >/dev/null 2>&1 && echo "   the entry is still there" || echo "   the entry is gone"

zelvane_wine_stop

package="(not made: scripts/package.sh is not there)"
setup=$package
package_failed=""
if [ -x scripts/package.sh ]; then
  echo
  echo "Making the release zip and setup (scripts/package.sh)..."
  if scripts/package.sh >"$logs/demo-package.log" 2>&1 </dev/null; then
    package=$(sed -n 's/^wrote //p' "$logs/demo-package.log" | tail -n 1)
    package=${package#"$PWD"/}
    setup=$(sed -n 's/^wrote \(.*-setup\.exe\)$/\1/p' "$logs/demo-package.log" | tail -n 1)
    setup=${setup#"$PWD"/}
  else
    package_failed=yes
    package="(not made: scripts/package.sh failed — see $logs/demo-package.log)"
    setup=$package
    tail -n 30 "$logs/demo-package.log"
  fi
fi

echo
echo "== Summary =="
echo "Firewall rules after each right-click on C:\\Games\\game.exe (\"name\": a rule for no program):"
cd "$WINEPREFIX/drive_c/demo"
awk 'function row(r,   c, line) {
    line = " "
    for (c = 1; c <= column; c++) line = line sprintf(" %-" width + 2 "s", cell[c, r])
    sub(/ +$/, "", line)
    print line
  }
  FNR == 1 { column++; cell[column, 0] = "after " substr(FILENAME, 7, length(FILENAME) - 10) }
  { cell[column, FNR] = $0; if (FNR > rows) rows = FNR }
  END {
    for (key in cell) if (length(cell[key]) > width) width = length(cell[key])
    for (r = 0; r <= rows; r++) row(r)
  }' after-Allow.txt after-Block.txt after-Remove.txt
cd - >/dev/null
echo "Kit:         build/kit/ ($(cd build/kit && echo *))"
echo "Release zip: $package"
echo "Setup:       $setup"
[ -z "$package_failed" ]
