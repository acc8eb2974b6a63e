#!/usr/bin/env bash
# Fails with the list of C++ files that clang-format would change.
set -euo pipefail
cd "$(dirname "$0")/.."

unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files need clang-format -i (the style is in .clang-format):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
