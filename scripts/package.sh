#!/usr/bin/env bash
# Makes the release package: builds the kit, checks it, and zips the four
# programs, logo.ico and a README.txt for Windows users into
# build/Zelvane-Firewall-Kit-<version>.zip (one folder inside, ready to unpack).
# ZELVANE_BUILD_DIR, ZELVANE_KIT_DIR and ZELVANE_PACKAGE_DIR choose other folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_DIR:-$root/build/windows}
kit=${ZELVANE_KIT_DIR:-$root/build/kit}
out=${ZELVANE_PACKAGE_DIR:-$root/build}
version=1.0.0.0
name=Zelvane-Firewall-Kit-$version
cd "$root"

cmake --preset windows -B "$build" -DZELVANE_KIT_DIR="$kit" >/dev/null
cmake --build "$build" --target Allow Block Remove Verbhook zelvane_logo
bash scripts/check-kit.sh "$kit"

mkdir -p "$out"
python3 - "$kit" "$out/$name.zip" "$name" <<'PYTHON'
import os
import sys
import zipfile

kit, package, folder = sys.argv[1:]
readme = """Zelvane Windows Firewall right-click kit, version 1.0.0.0

Four small programs that allow, block or remove a program's Windows Firewall
rules from Explorer's right-click menu on .exe and .com files:

  Verbhook.exe   adds or removes the right-click entries
  Allow.exe      lets the program through the firewall (inbound and outbound)
  Block.exe      blocks the program (inbound and outbound)
  Remove.exe     removes every firewall rule of the program

Keep all five files together in one folder.

INSTALL THE MENU
1. Unpack this folder somewhere permanent, for example C:\\Program Files\\Zelvane.
   The menu entries point into this folder: do not move it afterwards.
2. Start Verbhook.exe and click "Add Right Click Menu", or run
   Verbhook.exe /set  from a command prompt started as administrator.

USE IT
Right-click any .exe or .com file. On Windows 7 and later choose
"Zelvane - Windows Firewall" and then Allow, Block or Remove; on Windows XP
and Vista the three entries appear directly in the menu. You can also drop
program files onto Allow.exe, Block.exe or Remove.exe. A message then says
how many files were handled.

ADMINISTRATOR RIGHTS
Changing the firewall needs administrator rights, and so does writing the
menu for all users. The programs do not ask for them: start Explorer or the
command prompt as administrator. If the firewall refuses a change, the
message says so with a warning and names the programs that were not changed.

REMOVE THE MENU
Start Verbhook.exe and click "Remove Right Click Menu", or run
Verbhook.exe /remove  from a command prompt started as administrator.
Then delete the folder.
"""
files = ["Allow.exe", "Block.exe", "Remove.exe", "Verbhook.exe", "logo.ico"]
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
    for file in files:
        archive.write(os.path.join(kit, file), f"{folder}/{file}")
    archive.writestr(f"{folder}/README.txt", readme.replace("\n", "\r\n"))
print(f"wrote {package}")
PYTHON
