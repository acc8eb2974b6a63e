#!/usr/bin/env bash
# usage: guard_refuses_wrong_kit.sh KITDIR CONSOLE_PROGRAM SCRATCHDIR VERSION GUARD...
# Builds a kit with one fault per program and expects the guard (the command
# GUARD..., which gets --version and a kit folder) to name each; then expects
# it to refuse the right programs when asked for another version, and to name
# a program missing from the kit.
set -uo pipefail
kit=$1 console_program=$2 scratch=$3 version=$4
shift 4
guard=("$@")

rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
cp "$kit/Allow.exe" "$scratch/Allow.exe"
cp "$kit/Allow.exe" "$scratch/Block.exe"            # another program's version record
cp "$console_program" "$scratch/Remove.exe"          # console program, no resources
cp "$kit/Verbhook.exe" "$scratch/Rules.exe"          # the menu program's record and icons
cp "$kit/Allow.exe" "$scratch/Verbhook.exe"          # no pointer, wrong icon sizes
# logo.ico left out

fail=0
run() {
  output=$("${guard[@]}" --version "$1" "$scratch")
  status=$?
  echo "$output"
  [ "$status" -eq 1 ] || { echo "guard exited $status, not 1"; fail=1; }
}
expect() {
  if ! grep -qF -- "$1" <<<"$output"; then
    echo "guard did not report: $1"
    fail=1
  fi
}

run "$version"
expect "Allow.exe: ok"
expect "Block.exe: version record InternalName is 'Allow', not 'Block'"
expect "Block.exe: version record FileDescription is 'Zelvane - (Right Click) Allow - Windows Firewall'"
expect "Remove.exe: subsystem 3, not Windows GUI (2)"
expect "Remove.exe: no version record"
expect "Remove.exe: no icon"
expect "Rules.exe: version record InternalName is 'Verbhook', not 'Rules'"
expect "Rules.exe: version record FileDescription is 'Zelvane - Right Click Menu Options', not 'Zelvane - (Right Click) Show Rules - Windows Firewall'"
expect "Rules.exe: icon images [(24, 24, 8), (16, 16, 8)], not [(16, 16, 8), (16, 16, 32)]"
expect "Verbhook.exe: no mouse pointer"
expect "Verbhook.exe: icon images"
expect "logo.ico: missing from the kit"

# The same Allow.exe is wrong for any other version.
tweak=${version##*.}
other=${version%.*}.$((tweak == 0 ? 1 : tweak - 1))
run "$other"
expect "Allow.exe: version record FileVersion is '$version', not '$other'"
expect "Allow.exe: version record ProductVersion is '$version', not '$other'"
expect "Allow.exe: numeric file or product version is not $other"

# A program left out of the kit is named as logo.ico is.
rm "$scratch/Rules.exe"
run "$version"
expect "Rules.exe: missing from the kit"
exit $fail
