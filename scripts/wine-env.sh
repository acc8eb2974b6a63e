# Sourced by the test and demo scripts: a display, a throwaway Wine prefix
# made from a cached template, and one persistent wineserver, all stopped by
# zelvane_wine_stop.

export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8

zelvane_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zelvane_xvfb_pid=""

# An Xvfb display of its own: Xvfb picks a free number itself and tells it
# (-displayfd), so that runs started together never share one.
zelvane_start_display() {
  local numberFile
  numberFile=$(mktemp)
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$numberFile" 2>/dev/null &
  zelvane_xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$numberFile" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
      rm -f "$numberFile"
      return 0
    fi
    sleep 0.1
  done
  rm -f "$numberFile"
  echo "Xvfb did not start" >&2
  return 1
}

# A fresh prefix in $1 from the cached template, with one persistent
# wineserver started for it.
zelvane_prepare_prefix() {
  local prefix=$1
  local template="${XDG_CACHE_HOME:-$HOME/.cache}/zelvane/wine-template-$(wine --version | tr -c 'a-zA-Z0-9.\n' '_')"
  if [ ! -f "$template/system.reg" ]; then
    echo "Creating the Wine prefix (once, about 20 s)..."
    # Others may be making it at the same time: one builder, the rest wait.
    mkdir -p "$(dirname "$template")"
    exec {lock}>"$template.lock"
    flock "$lock"
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template.tmp"
      WINEPREFIX="$template.tmp" wineboot --init >/dev/null 2>&1
      WINEPREFIX="$template.tmp" wineserver -w
      # Without a window manager Wine waits on every hidden window unless unmanaged.
      WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      WINEPREFIX="$template.tmp" wineserver -w
      mv "$template.tmp" "$template"
    fi
    flock -u "$lock"
  fi
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
  export WINEPREFIX="$prefix"
  wineserver -p
  # Start Wine's own services now, away from any pipe: started by a test's
  # first program they would hold its output open after it ends.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}

# The stand-in firewall DLL $1 copied into the prefix and registered there.
zelvane_register_standin() {
  local standin=$1
  mkdir -p "$WINEPREFIX/drive_c/testbed"
  cp "$standin" "$WINEPREFIX/drive_c/testbed/"
  wine regsvr32 /s 'C:\testbed\standin_firewall.dll' </dev/null >/dev/null 2>&1
}

# Both steps, as the demo and the scripts need them.
zelvane_prepare_prefix_with_standin() {
  zelvane_prepare_prefix "$1"
  zelvane_register_standin "$2"
}

# The prefix's wineserver ended, when there is a prefix.
zelvane_stop_prefix() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}

# The display that zelvane_start_display started ended, when there is one.
zelvane_stop_display() {
  [ -n "$zelvane_xvfb_pid" ] && kill "$zelvane_xvfb_pid" 2>/dev/null || true
  zelvane_xvfb_pid=""
}

zelvane_wine_stop() {
  zelvane_stop_prefix
  zelvane_stop_display
}

# A rule of the stand-in's state file, all its properties in their order:
#   zelvane_standin_rule NAME DESCRIPTION APPLICATION PROTOCOL ACTION DIRECTION
# An empty APPLICATION is one never set.
zelvane_standin_rule() {
  local tab=$'\t' application="ApplicationName=$3"
  [ -n "$3" ] || application=ApplicationName
  echo "rule${tab}Name=$1${tab}Description=$2${tab}$application${tab}Protocol=$4${tab}Enabled=-1${tab}Profiles=2147483647${tab}Action=$5${tab}Direction=$6${tab}EdgeTraversal=0"
}

# The demo's firewall, as a user might have it: an old rule for the game,
# another program's rule of the same file name, and a port rule.
zelvane_demo_firewall() {
  zelvane_standin_rule game.exe old 'C:\Games\game.exe' 6 1 1
  zelvane_standin_rule game.exe 'another copy' 'D:\Old\game.exe' 256 0 2
  zelvane_standin_rule 'Web server' 'port 80' '' 6 1 1
}

# The default value of a key in the prefix's registry, as `wine reg` reads it.
zelvane_registry_default() {
  wine reg query "$1" /ve </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'
}
