#!/usr/bin/env bash
# usage: guard_refuses_wrong_kit.sh CHECK_KIT KITDIR CONSOLE_PROGRAM SCRATCHDIR
# Builds a kit with one fault per program and expects the guard to name each.
set -uo pipefail
check_kit=$1 kit=$2 console_program=$3 scratch=$4

rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
cp "$kit/Allow.exe" "$scratch/Allow.exe"
cp "$kit/Allow.exe" "$scratch/Block.exe"            # another program's version record
cp "$console_program" "$scratch/Remove.exe"          # console program, no resources, runtime DLLs
cp "$kit/Allow.exe" "$scratch/Verbhook.exe"          # no pointer, wrong icon sizes
# logo.ico left out

output=$(bash "$check_kit" "$scratch")
status=$?
echo "$output"
fail=0
expect() {
  if ! grep -qF -- "$1" <<<"$output"; then
    echo "guard did not report: $1"
    fail=1
  fi
}
[ "$status" -eq 1 ] || { echo "guard exited $status, not 1"; fail=1; }
expect "Allow.exe: ok"
expect "Block.exe: version record InternalName is 'Allow', not 'Block'"
expect "Block.exe: version record FileDescription is 'Zelvane - (Right Click) Allow - Windows Firewall'"
expect "Remove.exe: subsystem 3, not Windows GUI (2)"
expect "Remove.exe: no version record"
expect "Remove.exe: no icon"
expect "Verbhook.exe: no mouse pointer"
expect "Verbhook.exe: icon images"
expect "logo.ico: missing from the kit"
exit $fail
