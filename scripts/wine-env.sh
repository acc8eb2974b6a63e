# Sourced by the test and demo scripts: a display, a throwaway Wine prefix
# made from a cached template, and one persistent wineserver, all stopped by
# zelvane_wine_stop.

export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8

zelvane_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zelvane_xvfb_pid=""

zelvane_start_display() {
  local number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  zelvane_xvfb_pid=$!
  export DISPLAY=":$number"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}

# A fresh prefix in $1 from the template, with the stand-in firewall DLL in $2
# registered in it.
zelvane_prepare_prefix() {
  local prefix=$1 standin=$2
  local template="${XDG_CACHE_HOME:-$HOME/.cache}/zelvane/wine-template-$(wine --version | tr -c 'a-zA-Z0-9.\n' '_')"
  if [ ! -f "$template/system.reg" ]; then
    echo "Creating the Wine template prefix (once, about 20 s)..."
    rm -rf "$template.tmp"
    mkdir -p "$(dirname "$template")"
    WINEPREFIX="$template.tmp" wineboot --init >/dev/null 2>&1
    WINEPREFIX="$template.tmp" wineserver -w
    # Without a window manager Wine waits on every hidden window unless unmanaged.
    WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    WINEPREFIX="$template.tmp" wineserver -w
    mv "$template.tmp" "$template"
  fi
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
  export WINEPREFIX="$prefix"
  mkdir -p "$prefix/drive_c/testbed"
  cp "$standin" "$prefix/drive_c/testbed/"
  wine regsvr32 /s 'C:\testbed\standin_firewall.dll' >/dev/null 2>&1
  # Everything written and the server gone before the one persistent server starts.
  wineserver -w
  wineserver -p
  # Start Wine's own services now, away from any pipe: started by a test's
  # first program they would hold its output open after it ends.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}

zelvane_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "$zelvane_xvfb_pid" ] && kill "$zelvane_xvfb_pid" 2>/dev/null || true
  zelvane_xvfb_pid=""
}
