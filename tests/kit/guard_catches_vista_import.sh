#!/usr/bin/env bash
# usage: guard_catches_vista_import.sh VISTA_PROGRAM XP_PROGRAM SCRATCHDIR XP_EXPORTS GUARD...
# Puts a program that Windows XP cannot start and one that it can into a kit
# folder as Allow.exe and Block.exe, runs the guard (the command GUARD..., with
# its XP import check on the lists of XP_EXPORTS but comdlg32's) over it, and
# expects each import XP lacks named for Allow.exe and none for Block.exe.
set -uo pipefail
vista_program=$1 xp_program=$2 scratch=$3 xp_exports=$4
shift 4

rm -rf "$scratch" && mkdir -p "$scratch/kit" "$scratch/xp-exports" || exit 1
cp "$vista_program" "$scratch/kit/Allow.exe"
cp "$xp_program" "$scratch/kit/Block.exe"
# The Vista program imports from comdlg32 to show the guard's word on a DLL
# it has no list for.
cp "$xp_exports"/*.txt "$scratch/xp-exports/" && rm -f "$scratch/xp-exports/comdlg32.txt" || exit 1

output=$("$@" --xp-imports "$scratch/xp-exports" "$scratch/kit")
status=$?
echo "$output"
fail=0
expect() {
  if ! grep -qiF -- "$1" <<<"$output"; then
    echo "guard did not report: $1"
    fail=1
  fi
}
[ "$status" -eq 1 ] || { echo "guard exited $status, not 1"; fail=1; }
expect "Allow.exe: imports KERNEL32.dll!GetTickCount64, which Windows XP SP3 does not export"
expect "Allow.exe: imports COMDLG32.dll, for which there is no Windows XP export list"
expect "Allow.exe: imports COMCTL32.dll #17 by ordinal"
# Only those three: what its start-up code imports is all on the lists.
count=$(grep -c "^Allow.exe: imports" <<<"$output")
[ "$count" -eq 3 ] || { echo "guard named $count imports of Allow.exe, not 3"; fail=1; }
if grep "^Block.exe: imports" <<<"$output"; then
  echo "guard refused an import of the XP program"
  fail=1
fi
exit $fail
