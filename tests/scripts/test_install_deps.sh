#!/usr/bin/env bash
# scripts/install-deps against stand-ins for dpkg-query, id, sudo and apt-get on PATH:
# nothing to do says nothing; without root and sudo it installs nothing and prints the
# command that works; as root it says one line and keeps apt's output out of sight,
# showing the end of the log only when the install fails.
set -uo pipefail
script=$1
fake=$(mktemp -d "${TMPDIR:-/tmp}/filledit-install-deps-test.XXXXXX")
trap 'rm -rf "$fake"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# dpkg-query: the packages named in $INSTALLED are installed, no others.
cat >"$fake/dpkg-query" <<'STUB'
#!/bin/bash
for p in $INSTALLED; do [ "$p" = "${@: -1}" ] && { echo "install ok installed"; exit 0; }; done
exit 1
STUB
# id -u: $FAKE_UID.
printf '#!/bin/bash\necho "$FAKE_UID"\n' >"$fake/id"
# apt-get: logs its arguments, prints a lot, fails when $APT_FAILS is set.
cat >"$fake/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$APT_CALLS"
for i in $(seq 200); do echo "Unpacking package $i ..."; done
[ -n "${APT_FAILS:-}" ] && [ "$1" = install ] && { echo "E: Unable to locate package"; exit 100; }
exit 0
STUB
chmod +x "$fake"/*
all="g++ cmake make pkg-config libpng-dev zlib1g-dev libsdl2-dev console-setup-linux"
# Only the stand-ins and what a shell script needs; no sudo among them.
mkdir "$fake/bin"
for t in bash sh env grep cat tail mktemp seq echo; do
  ln -s "$(command -v $t)" "$fake/bin/$t"
done
run() { env -i PATH="$fake:$fake/bin" TMPDIR="$fake" APT_CALLS="$fake/calls" "$@" bash "$script" >"$fake/out" 2>"$fake/err"; }
# The same with the script's argument first: run_with ARG VARIABLE=VALUE...
run_with() { local arg=$1; shift; env -i PATH="$fake:$fake/bin" TMPDIR="$fake" APT_CALLS="$fake/calls" "$@" bash "$script" "$arg" >"$fake/out" 2>"$fake/err"; }

# Everything there: silent, status 0, apt never called.
rm -f "$fake/calls"
run INSTALLED="$all" FAKE_UID=0; status=$?
[ $status -eq 0 ] || fail "all installed: status $status"
[ ! -s "$fake/out" ] && [ ! -s "$fake/err" ] || fail "all installed: said something: $(cat "$fake/out" "$fake/err")"
[ ! -e "$fake/calls" ] || fail "all installed: apt-get was called"

# Not root, no sudo: "missing", the exact command, nothing installed.
run INSTALLED="g++ cmake make pkg-config libpng-dev zlib1g-dev" FAKE_UID=1000; status=$?
[ $status -eq 1 ] || fail "no root: status $status"
grep -q "missing: libsdl2-dev console-setup-linux" "$fake/err" || fail "no root: $(cat "$fake/err")"
grep -qx "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libsdl2-dev console-setup-linux" "$fake/err" ||
  fail "no root: not the working command: $(cat "$fake/err")"
grep -qi "installing" "$fake/out" "$fake/err" && fail "no root: says it is installing"
[ ! -e "$fake/calls" ] || fail "no root: apt-get was called"

# Root: one line, update then install without recommends, apt's output kept out.
run INSTALLED="g++ cmake make pkg-config libpng-dev zlib1g-dev libsdl2-dev" FAKE_UID=0; status=$?
[ $status -eq 0 ] || fail "root: status $status: $(cat "$fake/err")"
[ "$(wc -l <"$fake/out")" -eq 1 ] && grep -q "may take a few minutes" "$fake/out" &&
  grep -q "console-setup-linux" "$fake/out" || fail "root: not one line: $(head -n 3 "$fake/out")"
[ ! -s "$fake/err" ] || fail "root: standard error: $(cat "$fake/err")"
[ "$(cat "$fake/calls")" = "apt-get update
apt-get install -y --no-install-recommends console-setup-linux" ] || fail "root: apt calls: $(cat "$fake/calls")"

# Root, the install fails: the end of the log, status 1.
rm -f "$fake/calls"
run INSTALLED="" FAKE_UID=0 APT_FAILS=1; status=$?
[ $status -eq 1 ] || fail "failing install: status $status"
grep -q "E: Unable to locate package" "$fake/err" || fail "failing install: no log tail: $(cat "$fake/err")"
[ "$(wc -l <"$fake/err")" -lt 40 ] || fail "failing install: the whole log was shown"

# bench: what the benchmark's figures need, else they are skipped.
bench_extra="libbenchmark-dev libpixman-1-dev libx11-dev libxtst-dev xvfb xdotool strace"
rm -f "$fake/calls"
run_with bench INSTALLED="$all" FAKE_UID=0; status=$?
[ $status -eq 0 ] || fail "bench: status $status: $(cat "$fake/err")"
[ "$(tail -n 1 "$fake/calls" 2>/dev/null)" = "apt-get install -y --no-install-recommends $bench_extra" ] ||
  fail "bench: apt calls: $(cat "$fake/calls" 2>/dev/null)"
rm -f "$fake/calls"
run_with bench INSTALLED="$all $bench_extra" FAKE_UID=0; status=$?
[ $status -eq 0 ] && [ ! -e "$fake/calls" ] || fail "bench, all installed: status $status, apt called"

# An argument it does not know: refused, nothing installed.
rm -f "$fake/calls"
run_with benchmark INSTALLED="" FAKE_UID=0; status=$?
[ $status -eq 2 ] || fail "unknown argument: status $status"
grep -q "usage" "$fake/err" || fail "unknown argument: $(cat "$fake/err")"
[ ! -e "$fake/calls" ] || fail "unknown argument: apt-get was called"

[ $failures -eq 0 ] && echo "install-deps: all cases hold"
exit $((failures > 0))
