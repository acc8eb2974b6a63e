#!/usr/bin/env bash
# Fails with the list of product functions (shared/, tools/, installer/)
# longer than .clang-tidy's line threshold, and with any source clang-tidy
# could not parse: such a file is not known to be within the limit.
#
# The portable core is read with the native preset's compile commands; the
# Windows layer with the windows preset's, configured in a tree of its own
# with the shipped programs' thread model, so that their entry points are in
# it too (the windows preset's tree only builds the test programs). Only
# configures: nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! command -v clang-tidy >/dev/null; then
  echo "clang-tidy is missing; scripts/install-deps.sh installs it." >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

native_tree=build/native
windows_tree=build/function-size/windows
configure() {
  cmake --preset native -DCMAKE_EXPORT_COMPILE_COMMANDS=ON &&
    cmake --preset windows -B "$windows_tree" -DZELVANE_MINGW_THREADS=win32 -DBUILD_TESTING=OFF \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
}
if ! configure >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  echo "Configuring the presets for the function-size check failed." >&2
  exit 1
fi

# The sources each tree compiles, and the compiler of its first C++ source.
compile_commands() {
  python3 -c 'import json, sys
entries = json.load(open(sys.argv[1]))
if sys.argv[2] == "files": print("\n".join(entry["file"] for entry in entries))
else: print(next(entry["command"].split()[0] for entry in entries if entry["file"].endswith(".cpp")))' \
    "$1/compile_commands.json" "$2"
}

# clang finds mingw-w64's C headers by the target alone, but not the C++
# headers of its g++: they come from that compiler's own search list.
mingw_args=(--extra-arg=--target=i686-w64-mingw32)
while read -r folder; do
  case $folder in */include/c++*) mingw_args+=("--extra-arg=-isystem$folder") ;; esac
done < <("$(compile_commands "$windows_tree" compiler)" -xc++ -E -v /dev/null 2>&1 |
  sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ //p')

# Every product source, each with the tree that compiles it.
core=() windows=()
while IFS= read -r -d '' file; do
  case $file in */core/*) core+=("$file") ;; *) windows+=("$file") ;; esac
done < <(git ls-files -z --cached --others --exclude-standard -- 'shared/*.cpp' 'tools/*.cpp' 'installer/*.cpp')

# A source in no compile command would be passed over without a word.
compile_commands "$native_tree" files >"$scratch/native.files"
compile_commands "$windows_tree" files >"$scratch/windows.files"
unlisted=()
for file in "${core[@]}"; do grep -qxF "$root/$file" "$scratch/native.files" || unlisted+=("$file"); done
for file in "${windows[@]}"; do grep -qxF "$root/$file" "$scratch/windows.files" || unlisted+=("$file"); done
if [ ${#unlisted[@]} -gt 0 ]; then
  echo "No target compiles these sources, so their functions' size cannot be checked:" >&2
  printf '  %s\n' "${unlisted[@]}" >&2
  exit 1
fi

# One clang-tidy per source, all cores at once: tidy_one TREE [ARGUMENT...]
# SOURCE leaves the output and the exit status (not 0: the source could not be
# parsed) in the scratch folder. Only the product's own headers are reported.
header_filter="^$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$root")/(shared|tools|installer)/"
# shellcheck disable=SC2317  # xargs runs it
tidy_one() {
  local tree=$1 file=${!#} out
  out="$scratch/$(tr / _ <<<"$file")"
  clang-tidy --quiet --config-file="$root/.clang-tidy" --header-filter="$header_filter" \
    -p "$tree" "${@:2:$#-2}" "$file" >"$out.log" 2>&1
  echo $? >"$out.status"
}
export -f tidy_one
export scratch root header_filter
jobs=$(nproc)
printf '%s\0' "${core[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$@"' _ "$native_tree"
printf '%s\0' "${windows[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$@"' _ "$windows_tree" "${mingw_args[@]}"

unparsed=()
for file in "${core[@]}" "${windows[@]}"; do
  out="$scratch/$(tr / _ <<<"$file")"
  if [ "$(cat "$out.status" 2>/dev/null)" != 0 ] || grep -q ' error: ' "$out.log"; then unparsed+=("$file"); fi
done
# "FILE:LINE:COLUMN: warning: function 'NAME' exceeds ..." and then the note
# "FILE:LINE:COLUMN: note: N lines including whitespace and comments (threshold T)";
# a header's function comes once from every source that includes it.
too_long=$(cat "$scratch"/*.log | awk -v root="$root/" '
  / warning: function .* exceeds recommended size\/complexity thresholds \[readability-function-size\]$/ {
    where = $1; sub(/:[0-9]+:$/, "", where)
    if (index(where, root) == 1) where = substr(where, length(root) + 1)
    name = $0; sub(/^[^'\'']*'\''/, "", name); sub(/'\'' exceeds.*$/, "", name)
    next
  }
  where != "" && / note: [0-9]+ lines including whitespace and comments/ {
    lines = $0; sub(/^.* note: /, "", lines); sub(/ lines including.*$/, "", lines)
    printf "  %s: %s (%s lines)\n", where, name, lines
    where = ""
  }' | sort -u)

status=0
if [ -n "$too_long" ]; then
  echo "These functions are longer than $(sed -n '/LineThreshold/{n;s/^ *value: *//p}' .clang-tidy) lines; split them:" >&2
  echo "$too_long" >&2
  status=1
fi
if [ ${#unparsed[@]} -gt 0 ]; then
  echo "clang-tidy could not check these sources (their functions' size is unknown):" >&2
  for file in "${unparsed[@]}"; do
    echo "  $file" >&2
    log="$scratch/$(tr / _ <<<"$file").log"
    { grep -E ' error: |^Error' "$log" || tail -n 3 "$log"; } | sort -u | head -n 5 | sed 's/^/      /' >&2
  done
  status=1
fi
exit "$status"
