#!/usr/bin/env bash
# README's first course, as a newcomer types it: the block between the markers
# <!-- first-course --> and <!-- /first-course --> of README.md, run line by line in
# a fresh HOME with the built programs on PATH, headless, the editor's keys coming
# from a script that adds a pattern after the first with two pixels set and quits. It must end in an
# edited library: the fifteen fills the editor made it from, and the new pattern.
#   first_course.sh README.md BUILD_FOLDER
set -euo pipefail
readme=$1 build=$(cd "$2" && pwd)
block=$(sed -n '/^<!-- first-course -->$/,/^<!-- \/first-course -->$/p' "$readme" |
  sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
[ -n "$block" ] || { echo "first_course: README has no first-course block between its markers" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/filledit-first-course.XXXXXX")
trap 'rm -rf "$home"' EXIT
cat >"$home/keys" <<'KEYS'
a
A
f
Right
f
Esc
q
KEYS
printf '%s\n' "$block" >"$home/block.sh"
# Only what a fresh login has, and the programs.
out=$(cd "$home" && env -i HOME="$home" PATH="$build:/usr/bin:/bin" TALVO_VIDEO=headless \
  TALVO_SCRIPT="$home/keys" bash -e "$home/block.sh" 2>&1) || {
  echo "$out" >&2
  echo "first_course: README's first-course block failed" >&2
  exit 1
}
library=$home/talvo/TALVO/WORK/TALVO.FIL
[ -f "$library" ] || { echo "$out" >&2; echo "first_course: no library at $library" >&2; exit 1; }
count=$("$build/fillib" list "$library" | head -n 1)
added=$("$build/fillib" show "$library" 2 | sed -n '2p')
if [ "$count" != "$library holds 16 patterns" ] || [ "$added" != "##.............." ]; then
  echo "$out" >&2
  echo "first_course: the library was not edited: '$count', first row of pattern 2 '$added'" >&2
  exit 1
fi
echo "first_course: README's block ran in order and ended in an edited library"
