#!/usr/bin/env bash
# Makes the release with CPack: builds the kit, checks it with the kit guard,
# and writes into build/
#   Zelvane-Firewall-Kit-<version>.zip        the five programs, logo.ico and
#                                             a README.txt for Windows users
#                                             (one folder inside, ready to unpack)
#   Zelvane-Firewall-Kit-<version>-setup.exe  the setup (NSIS)
#   SHA256SUMS                                both files' hashes
#   winget/Zelvane.FirewallKit/<version>/     the setup's winget manifest
# The manifest's InstallerUrl is ZELVANE_RELEASE_URL (a cache variable of the
# windows preset) followed by the setup's name.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target zelvane_kit
# Quiet when the kit is right; its findings otherwise.
if ! guard=$(ctest --preset windows -R '^kit_guard$' --output-on-failure); then
  printf '%s\n' "$guard"
  exit 1
fi
# SHA256SUMS lists what is in the folder: nothing of an earlier run.
rm -rf build/Zelvane-Firewall-Kit-*.zip build/Zelvane-Firewall-Kit-*-setup.exe build/SHA256SUMS build/winget
mkdir -p build/logs
cpack --preset windows >build/logs/package.log 2>&1 || {
  tail -n 30 build/logs/package.log
  exit 1
}
# The zip's line last: the demo names the last file written.
for file in build/Zelvane-Firewall-Kit-*-setup.exe build/SHA256SUMS build/winget/*/*/* build/Zelvane-Firewall-Kit-*.zip; do
  echo "wrote $file"
done
