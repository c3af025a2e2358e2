#!/usr/bin/env bash
# fillib as git's diff textconv and merge driver for *.FIL and *.CRS, in a real git
# repository, set up as doc/saving.md and fillib(1) say: two branches that each edit
# the library (and the course) merge without a conflict; two that change the same
# pattern stop with one, naming it, the file left as it was; git diff shows which
# patterns changed. Usage: fillib_git_e2e.sh PATH/TO/fillib. Exit 77 (skipped) without git.
set -u
if ! command -v git >/dev/null 2>&1; then
  echo "skipped: git is not installed"
  exit 77
fi
fillib=$(realpath "$1")
work=$(mktemp -d /tmp/fillib-git-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# No configuration of the user's or the system's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/state"
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
mkdir -p "$HOME"
git init -q -b main "$work/repo" 2>/dev/null || { git init -q "$work/repo" && git -C "$work/repo" checkout -q -b main; }
cd "$work/repo"

# The setup, as documented (fillib named by its full path here).
cat >.gitattributes <<'EOF'
*.FIL diff=fillib merge=fillib
*.CRS diff=fillib-course merge=fillib-course
EOF
printf '*.FBK\n*.CBK\n' >.gitignore
git config diff.fillib.textconv "'$fillib' text"
git config diff.fillib-course.textconv "'$fillib' text --course"
git config merge.fillib.name "fillib's three-way merge of fill libraries"
git config merge.fillib.driver "'$fillib' merge %A %B --base %O -o %A"
git config merge.fillib-course.name "fillib's three-way merge of course files"
git config merge.fillib-course.driver "'$fillib' merge --course %A %B --base %O -o %A"

# A library of 8 patterns (pattern n: bytes n, n+1, ...) and a course with a tail.
{
  printf '\x08\x00'
  for n in $(seq 1 8); do for i in $(seq 0 31); do printf "\\x$(printf %02x $(((n * 9 + i * 5) % 256)))"; done; done
} >TALVO.FIL
{
  head -c 256 /dev/zero | tr '\0' 'H'
  for f in $(seq 1 15); do for i in $(seq 0 31); do printf "\\x$(printf %02x $(((f * 17 + i) % 256)))"; done; done
  printf 'THE COURSE GOES ON'
} >DEMO.CRS
git add -A && git commit -qm base || fail "first commit"

# Branch a: pattern 2 inverted, a pattern added after the last (pattern 1 inverted, as
# the import takes it); fill 3 inverted.
git checkout -q -b a
"$fillib" invert TALVO.FIL 2 >/dev/null || fail "invert on a"
"$fillib" export TALVO.FIL "$work/one.pbm" 1 >/dev/null && "$fillib" invert TALVO.FIL 1 >/dev/null &&
  "$fillib" import TALVO.FIL "$work/one.pbm" >/dev/null &&
  "$fillib" invert TALVO.FIL 1 >/dev/null || fail "import on a"
"$fillib" invert --course DEMO.CRS 3 >/dev/null || fail "invert fill on a"
git commit -qam "a" || fail "commit a"

# Branch b from the base: pattern 6 rotated, pattern 7 flipped; fill 9 flipped.
git checkout -q main && git checkout -q -b b
"$fillib" rotate TALVO.FIL 6 >/dev/null || fail "rotate on b"
"$fillib" flip-v TALVO.FIL 7 >/dev/null || fail "flip on b"
"$fillib" flip-h --course DEMO.CRS 9 >/dev/null || fail "flip fill on b"
git commit -qam "b" || fail "commit b"

# What the merge must give: every change of both, made on one copy.
git checkout -q a
cp TALVO.FIL expected.FIL && cp DEMO.CRS expected.CRS
"$fillib" rotate expected.FIL 6 >/dev/null && "$fillib" flip-v expected.FIL 7 >/dev/null &&
  "$fillib" flip-h --course expected.CRS 9 >/dev/null || fail "the expected files"
rm -f expected.FBK expected.CBK

# git diff names the changed patterns through the textconv.
git diff main a -- TALVO.FIL >diff.txt
grep -q '^-library: 8 patterns' diff.txt && grep -q '^+library: 9 patterns' diff.txt ||
  fail "git diff shows no textconv: $(cat diff.txt)"
[ "$(grep -c '^-[0-9a-f]\{64\}$' diff.txt)" -eq 1 ] && [ "$(grep -c '^+[0-9a-f]\{64\}$' diff.txt)" -eq 2 ] ||
  fail "git diff: one pattern changed and one added: $(cat diff.txt)"
git diff main a -- DEMO.CRS | grep -q '^+fill  3 ' || fail "git diff of the course shows no fill 3"

# The merge: clean, both sides' changes in, the course's head and tail kept.
if git merge -q --no-edit b >merge.txt 2>&1; then
  [ "$(hex TALVO.FIL)" = "$(hex expected.FIL)" ] || fail "merged library: $(git show --stat HEAD | head -3); $("$fillib" diff expected.FIL TALVO.FIL)"
  [ "$(hex DEMO.CRS)" = "$(hex expected.CRS)" ] || fail "merged course: $("$fillib" diff --course expected.CRS DEMO.CRS)"
  [ -z "$(git status --porcelain --untracked-files=no)" ] || fail "the merge left changes: $(git status --short)"
  [ -z "$(git status --porcelain | grep -v 'expected\.\|diff.txt\|merge.txt')" ] ||
    fail "the merge left files: $(git status --porcelain)"
else
  fail "git merge of a and b: $(cat merge.txt)"
fi

# Branch d from the base: pattern 2 rotated (a inverted it): a conflict, named; the
# file stays as a left it.
git checkout -q -b d main
"$fillib" rotate TALVO.FIL 2 >/dev/null || fail "rotate on d"
git commit -qam d || fail "commit d"
git checkout -q a
before=$(hex TALVO.FIL)
if git merge --no-edit d >conflict.txt 2>&1; then
  fail "a merge of two changes of pattern 2 went through"
else
  grep -q 'conflict: pattern 2 of the base' conflict.txt || fail "the conflict is not named: $(cat conflict.txt)"
  grep -q 'CONFLICT' conflict.txt || fail "git does not report a conflict: $(cat conflict.txt)"
  [ "$(hex TALVO.FIL)" = "$before" ] || fail "a conflicting merge changed TALVO.FIL"
  git merge --abort || fail "merge --abort"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "fillib as git's diff and merge driver: all passed"
