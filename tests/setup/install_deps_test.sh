#!/usr/bin/env bash
# usage: install_deps_test.sh INSTALL_DEPS SCRATCHDIR
# Runs the install step against stand-in dpkg-query, dpkg, apt-get, sudo and
# id that record every call, and checks that it installs exactly the missing
# packages, the right way, and nothing when none is missing.
set -uo pipefail
install_deps=$1 scratch=$2

# Packages the build and the tests cannot do without; the list must name them.
required=(cmake ninja-build googletest clang-format clang-tidy g++-mingw-w64-i686 wine32:i386 xvfb python3 python3-pefile
  nsis python3-yaml p7zip-full)

rm -rf "$scratch" && mkdir -p "$scratch/bin" "$scratch/no-apt" || exit 1
bin=$scratch/bin calls=$scratch/calls queries=$scratch/queries
bash=$(command -v bash)

cat >"$bin/dpkg-query" <<'STANDIN'
#!/bin/bash
package=${!#}
echo "$package" >>"$STANDIN_QUERIES"
case " $STANDIN_ABSENT " in *" $package "*) echo "dpkg-query: no packages found matching $package" >&2; exit 1 ;; esac
case " $STANDIN_REMOVED " in *" $package "*) printf 'deinstall ok config-files'; exit 0 ;; esac
printf 'install ok installed'
STANDIN
cat >"$bin/dpkg" <<'STANDIN'
#!/bin/bash
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) [ -n "$STANDIN_FOREIGN" ] && echo "$STANDIN_FOREIGN" ;;
  *) echo "dpkg $* [${STANDIN_VIA:-direct}]" >>"$STANDIN_CALLS" ;;
esac
exit 0
STANDIN
# Records the operation, whether it may ask, how it was started and its
# packages in sorted order, so that the flags' order does not matter.
cat >"$bin/apt-get" <<'STANDIN'
#!/bin/bash
operation="" yes="" packages=()
for argument; do
  case $argument in
    -y|--yes|--assume-yes) yes=" -y" ;;
    -*) ;;
    *) if [ -z "$operation" ]; then operation=$argument; else packages+=("$argument"); fi ;;
  esac
done
sorted=$(printf '%s\n' "${packages[@]}" | sort | tr '\n' ' ')
echo "apt-get $operation$yes [${STANDIN_VIA:-direct}, DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}] ${sorted% }" >>"$STANDIN_CALLS"
if [ "$operation" = install ] && [ -n "$STANDIN_APT_FAILS" ]; then
  echo "E: stand-in apt-get refuses to install"
  exit 100
fi
exit 0
STANDIN
cat >"$bin/sudo" <<'STANDIN'
#!/bin/bash
STANDIN_VIA=sudo exec "$@"
STANDIN
cat >"$bin/id" <<'STANDIN'
#!/bin/bash
[ "$1" = -u ] && echo "$STANDIN_UID"
STANDIN
chmod +x "$bin"/*
# The same tools but apt-get, and nothing of the system.
for tool in dpkg-query dpkg sudo id; do cp "$bin/$tool" "$scratch/no-apt/"; done

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# Runs the script from a tree of its own (its log goes there) with PATH $1.
run() {
  local path=$1
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree/scripts"
  cp "$install_deps" "$scratch/tree/scripts/install-deps.sh"
  : >"$calls" && : >"$queries"
  # The caller's DEBIAN_FRONTEND must not stand in for the script's own.
  output=$(DEBIAN_FRONTEND= PATH=$path STANDIN_CALLS=$calls STANDIN_QUERIES=$queries "$bash" "$scratch/tree/scripts/install-deps.sh" 2>&1)
  status=$?
}

# name | uid | foreign architectures | absent | removed (config files left) | apt-get fails | exit | calls, ';' between lines
cases=(
  "missing, as root|0|i386|wine32:i386|python3-pefile||0|apt-get update [direct, DEBIAN_FRONTEND=noninteractive] ;apt-get install -y [direct, DEBIAN_FRONTEND=noninteractive] python3-pefile wine32:i386"
  "missing, through sudo, no i386 yet|1000||wine32:i386 clang-format|||0|dpkg --add-architecture i386 [sudo];apt-get update [sudo, DEBIAN_FRONTEND=noninteractive] ;apt-get install -y [sudo, DEBIAN_FRONTEND=noninteractive] clang-format wine32:i386"
  "none missing|1000|||||0|"
  "apt-get fails|0|i386|zip||yes|1|apt-get update [direct, DEBIAN_FRONTEND=noninteractive] ;apt-get install -y [direct, DEBIAN_FRONTEND=noninteractive] zip"
)
all_packages=()
for row in "${cases[@]}"; do
  IFS='|' read -r name uid foreign absent removed apt_fails want_status want_calls <<<"$row"
  STANDIN_UID=$uid STANDIN_FOREIGN=$foreign STANDIN_ABSENT=$absent STANDIN_REMOVED=$removed \
    STANDIN_APT_FAILS=$apt_fails run "$bin:$PATH"
  [ "$status" = "$want_status" ] || fail "$name" "exit $status, not $want_status; output: $output"
  expected=$(tr ';' '\n' <<<"$want_calls")
  [ "$(cat "$calls")" = "$expected" ] || fail "$name" "calls were:
$(cat "$calls")
expected:
$expected"
  mapfile -t queried <"$queries"
  missing=$(printf '%s\n' $absent $removed | sort)
  if [ -z "$absent$removed" ]; then
    all_packages=("${queried[@]}")
    [ "$(wc -l <<<"$output")" -le 1 ] || fail "$name" "more than one line of output: $output"
    continue
  fi
  # The announcement names exactly the missing packages.
  line=$(grep -m1 'Installing missing packages' <<<"$output")
  named=$(for token in $line; do
    token=${token%...}
    printf '%s\n' "${queried[@]}" | grep -qxF -- "$token" && echo "$token"
  done | sort)
  [ "$named" = "$missing" ] || fail "$name" "announced [$line], missing are [$(echo $missing)]"
  if [ -n "$apt_fails" ]; then
    grep -q 'stand-in apt-get refuses' <<<"$output" || fail "$name" "apt-get's error is not shown: $output"
    grep -q 'build/logs/install-deps.log' <<<"$output" || fail "$name" "the log is not named: $output"
  fi
done

for package in "${required[@]}"; do
  printf '%s\n' "${all_packages[@]}" | grep -qxF -- "$package" || fail "package list" "$package is not checked"
done

# Without apt-get: the whole list, a message, a failure, and no call.
STANDIN_UID=0 STANDIN_FOREIGN="" STANDIN_ABSENT="" STANDIN_REMOVED="" STANDIN_APT_FAILS="" run "$scratch/no-apt"
[ "$status" -ne 0 ] || fail "no apt-get" "exit 0; output: $output"
[ -s "$calls" ] && fail "no apt-get" "calls were made: $(cat "$calls")"
grep -qi 'apt-get' <<<"$output" || fail "no apt-get" "the message does not say what is missing: $output"
for package in "${all_packages[@]}"; do
  grep -qF -- "$package" <<<"$output" || fail "no apt-get" "$package is not named: $output"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install step: ${#cases[@]} cases and the machine without apt-get behave (${#all_packages[@]} packages)"
