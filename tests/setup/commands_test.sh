#!/usr/bin/env bash
# usage: commands_test.sh ROOT
# The README's demo and test commands, and CI, must be the same scripts:
# CI runs the README's test command and installs nothing itself, and both
# commands exist, are executable and start with the install step.
set -uo pipefail
root=$1
readme=$root/README.md
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# The first indented code line after the paragraph that starts with $1,
# without a trailing comment.
command_after() {
  awk -v start="$1" 'index($0, start) == 1 { found = 1; next }
    found && /^    [^ ]/ { sub(/^    /, ""); sub(/[ \t]+#.*/, ""); print; exit }' "$readme"
}
# Lines of a script that are not comments.
code_of() { grep -v '^[[:space:]]*#' "$1"; }
# Whether stdin has a line matching the pattern. It reads to the end: grep -q
# would stop at the first match, and under pipefail the writer's SIGPIPE
# would then fail the pipe now and then.
has_line() { grep -E "$1" >/dev/null; }

demo=$(command_after "Run the demo")
test_command=$(command_after "Run all tests")
[ -n "$demo" ] || fail "README: no command after 'Run the demo'"
[ -n "$test_command" ] || fail "README: no command after 'Run all tests'"

install=scripts/install-deps.sh
[ -x "$root/$install" ] || fail "$install is missing or not executable"
for command in "$demo" "$test_command"; do
  [ -n "$command" ] || continue
  script=${command%% *}
  if [ ! -x "$root/$script" ]; then
    fail "README command '$command': $script is missing or not executable"
  elif ! code_of "$root/$script" | has_line "(^|[[:space:]\"/])$install"; then
    fail "README command '$command': $script does not call $install"
  fi
done

ci=$root/.ci/run
if [ -n "$test_command" ]; then
  code_of "$ci" | has_line "^[[:space:]]*(bash[[:space:]]+)?(\./)?$test_command([[:space:]]|$)" ||
    fail ".ci/run does not run the README's test command '$test_command'"
fi
if code_of "$ci" | has_line 'apt-get|dpkg'; then
  fail ".ci/run installs packages itself instead of leaving it to $install"
fi

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "README: demo '$demo' and tests '$test_command' both install first; .ci/run runs '$test_command'"
