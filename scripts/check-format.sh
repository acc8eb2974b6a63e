#!/usr/bin/env bash
# Fails with the list of C++ files that clang-format would change, and with
# the list of product functions that are too long (check-function-size.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files need clang-format -i (the style is in .clang-format):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  status=1
fi

scripts/check-function-size.sh || status=1
exit "$status"
