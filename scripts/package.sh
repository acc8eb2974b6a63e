#!/usr/bin/env bash
# Makes the release package with CPack: builds the kit, checks it with the
# kit guard, and zips the four programs, logo.ico and a README.txt for
# Windows users into build/Zelvane-Firewall-Kit-<version>.zip (one folder
# inside, ready to unpack).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows --target zelvane_kit
# Quiet when the kit is right; its findings otherwise.
if ! guard=$(ctest --preset windows -R '^kit_guard$' --output-on-failure); then
  printf '%s\n' "$guard"
  exit 1
fi
cpack --preset windows | grep -o '/.*\.zip' | sed 's/^/wrote /'
