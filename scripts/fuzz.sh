#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target of the portable core for a
# bounded time on a copy of its seed corpus, so that runs never grow the
# committed corpus. Fails when any target finds a crash or a broken invariant;
# the input that did it is left in build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS]        SECONDS per target, default 30
#
# ZELVANE_FUZZ_BUILD_DIR chooses another build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-30}
targets=(fuzz_arguments fuzz_version_text fuzz_switches fuzz_firewall fuzz_registry fuzz_one_walk)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  cp "$root/tests/fuzz/corpus/$target/." "$corpus/" -R
  echo "== $target (${seconds}s)"
  # The seeds replay first, so a committed seed that breaks fails at once.
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" >"$build/$target.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log" || true
  else
    failed+=("$target")
    tail -n 40 "$build/$target.log"
    echo "!! $target failed; input in $findings/" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing passed: ${targets[*]}"
