#!/usr/bin/env bash
# Fails with the list of C++ files that clang-format would change, and with
# the list of product functions that are too long (check-function-size.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# One clang-format per file, on every core; each prints the name of a file it would change.
mapfile -t unformatted < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' |
  xargs -0 -n 1 -P "$(nproc)" sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ | sort)

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files need clang-format -i (the style is in .clang-format):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  status=1
fi

scripts/check-function-size.sh || status=1
exit "$status"
