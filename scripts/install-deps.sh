#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need,
# and only the missing ones: as root directly, otherwise through sudo. When
# all are there it prints nothing and changes nothing. apt-get's own output
# goes to build/logs/install-deps.log.
#
# On a machine without apt-get or dpkg-query it names the packages and
# fails: install their counterparts by hand.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest libgtest-dev git
  clang clang-format clang-tidy libclang-rt-14-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb xauth x11-utils
  imagemagick python3 python3-pefile python3-yaml zip
  nsis p7zip-full
)

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "This is not a Debian-like machine (no apt-get or dpkg-query). The build and the tests need" >&2
  echo "these Debian packages, or their counterparts on this system:" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=""
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  as_root() { env DEBIAN_FRONTEND=noninteractive "$@"; }
  how="as root"
elif command -v sudo >/dev/null; then
  as_root() { sudo env DEBIAN_FRONTEND=noninteractive "$@"; }
  how="through sudo"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Installing them needs root or sudo, and neither is available." >&2
  exit 1
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
log="$root/build/logs/install-deps.log"
mkdir -p "${log%/*}"
echo "Installing missing packages ($how): ${missing[*]}..."

# wine32 is an i386 package: dpkg must know that architecture first.
needs_i386() {
  [[ " ${missing[*]}" == *":i386"* ]] || return 1
  [ "$(dpkg --print-architecture)" != i386 ] || return 1
  [[ $'\n'"$(dpkg --print-foreign-architectures)"$'\n' != *$'\n'i386$'\n'* ]]
}
install_missing() {
  if needs_i386; then as_root dpkg --add-architecture i386 || return; fi
  as_root apt-get update -q && as_root apt-get install -y -q "${missing[@]}"
}
if ! install_missing >"$log" 2>&1; then
  echo "Installing the packages failed — see ${log#"$root"/}" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "Packages installed."
