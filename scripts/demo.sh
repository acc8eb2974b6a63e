#!/usr/bin/env bash
# The kit's job, played on this machine: the real programs under Wine, against
# the stand-in firewall, as a user who right-clicks a program would start them.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Building the kit (mingw-w64, 32-bit Windows) =="
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
build=build/windows

source scripts/wine-env.sh
trap zelvane_wine_stop EXIT
zelvane_start_display
zelvane_prepare_prefix "$PWD/build/demo-prefix" "$build/tests/testbed/firewall/standin_firewall.dll"

mkdir -p "$WINEPREFIX/drive_c/Zelvane" "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/demo"
cp build/kit/* "$WINEPREFIX/drive_c/Zelvane/"
cp "$build/tests/testbed/harness/kitrun.exe" "$WINEPREFIX/drive_c/demo/"
touch "$WINEPREFIX/drive_c/Games/game.exe"
state="$WINEPREFIX/drive_c/demo/firewall.txt"

# A firewall as a user might have it: an old rule for the game, another
# program's rule of the same file name, and a port rule.
tab=$'\t'
{
  echo "rule${tab}Name=game.exe${tab}Description=old${tab}ApplicationName=C:\\Games\\game.exe${tab}Protocol=6${tab}Enabled=-1${tab}Profiles=2147483647${tab}Action=1${tab}Direction=1${tab}EdgeTraversal=0"
  echo "rule${tab}Name=game.exe${tab}Description=another copy${tab}ApplicationName=D:\\Old\\game.exe${tab}Protocol=256${tab}Enabled=-1${tab}Profiles=2147483647${tab}Action=0${tab}Direction=2${tab}EdgeTraversal=0"
  echo "rule${tab}Name=Web server${tab}Description=port 80${tab}ApplicationName${tab}Protocol=6${tab}Enabled=-1${tab}Profiles=2147483647${tab}Action=1${tab}Direction=1${tab}EdgeTraversal=0"
} > "$state"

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

# Starts a command line exactly as Explorer would, prints its message box and presses OK.
run_exact() {
  echo "-> $1"
  wine 'C:\demo\kitrun.exe' --env 'ZELVANE_STANDIN_STATE=C:\demo\firewall.txt' --unquote -- "$1" \
    </dev/null >"$WINEPREFIX/drive_c/demo/run.txt" 2>/dev/null || true
  tr -d '\r' <"$WINEPREFIX/drive_c/demo/run.txt" | sed 's/^/   /'
}

# The command Explorer runs for an entry: the verb's command value with the
# clicked path in place of %1.
menu_command() {
  local key="$1"
  wine reg query "$key" /ve </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'
}

echo
echo "== Installing the right-click menu: C:\\Zelvane\\Verbhook.exe /set =="
wine 'C:\Zelvane\Verbhook.exe' /set </dev/null >/dev/null 2>&1 && echo "   exit code 0" || echo "   exit code $?"
base='HKCR\exefile\Shell\CmdZelvaneWindowsFirewall'
wine reg query "$base" </dev/null 2>/dev/null | tr -d '\r' | grep -E 'MUIVerb|icon' | sed 's/^ */   /'

show_rules "before"
number=1
for tool in Allow Block Remove; do
  command=$(menu_command "$base\\Shell\\Cmd$number\\command")
  number=$((number + 1))
  echo
  echo "== Right-click C:\\Games\\game.exe > Zelvane - Windows Firewall > $tool =="
  echo "   registry command: $command"
  run_exact "${command//%1/C:\\Games\\game.exe}"
  show_rules "after $tool"
done

echo
echo "== Removing the right-click menu: Verbhook.exe /remove =="
wine 'C:\Zelvane\Verbhook.exe' /remove </dev/null >/dev/null 2>&1 && echo "   exit code 0" || echo "   exit code $?"
wine reg query "$base" </dev/null >/dev/null 2>&1 && echo "   the entry is still there" || echo "   the entry is gone"
