#!/usr/bin/env bash
# End-to-end check of the built fillib: run on a temporary library and course, look at
# what it prints, what it writes and what it refuses. Usage: fillib_e2e.sh PATH/TO/fillib
set -u
fillib=$(realpath "$1")
work=$(mktemp -d /tmp/fillib-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

hex() { od -An -tx1 "$1" | tr -d ' \n'; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS COMMAND...: runs fillib with the arguments, keeps out/err.
expect() {
  local want=$1; shift
  "$fillib" "$@" >out 2>err
  local got=$?
  [ "$got" -eq "$want" ] || fail "fillib $* exited $got, not $want: $(cat err)"
}

# A refusal: status 1 and exactly one line on stderr, beginning "fillib: ".
expect_refused() {
  expect 1 "$@"
  [ "$(wc -l <err)" -eq 1 ] && grep -q '^fillib: ' err || fail "fillib $*: stderr is not one fillib: line: $(cat err)"
}

# A course file: 256 bytes of head, fifteen fills (fill i has its first byte i), a tail.
{
  for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done
  for i in $(seq 1 15); do printf "\\x$(printf %02x "$i")"; head -c 31 /dev/zero; done
  printf 'COURSE TAIL'
} >DEMO.CRS
cp DEMO.CRS DEMO.orig

expect 0 --help
grep -q '^usage: fillib COMMAND' out || fail "--help"
for c in list show sheet export import invert flip-h flip-v rotate fold shift dups check new diff text merge; do
  expect 0 "$c" --help
  grep -q "^usage: fillib $c" out || fail "$c --help"
done
# -h and "help COMMAND" are the same as --help.
expect 0 -h
grep -q '^usage: fillib COMMAND' out || fail "-h"
expect 0 help show
grep -q '^usage: fillib show' out || fail "help show"
expect 0 show -h
grep -q '^usage: fillib show' out || fail "show -h"
expect_refused help frobnicate
# "--" ends the options, so a file may begin with "--"; a value may follow "=".
expect 0 new -- --odd.FIL
[ -f ./--odd.FIL ] || fail "new -- --odd.FIL made no file"
expect 0 list -- --odd.FIL
grep -q 'holds 0 patterns' out || fail "list -- --odd.FIL: $(cat out)"
expect_refused list --tile=2 -- --odd.FIL
grep -q 'tile is not an option of list' err || fail "--tile=2 not read as an option: $(cat err)"
rm -f ./--odd.FIL
expect_refused
expect_refused frobnicate TALVO.FIL

# new: empty, from a course, never over a file.
expect 0 new EMPTY.FIL
[ "$(hex EMPTY.FIL)" = "0000" ] || fail "new EMPTY.FIL holds $(hex EMPTY.FIL)"
expect 0 new TALVO.FIL --from DEMO.CRS
[ "$(stat -c %s TALVO.FIL)" -eq 482 ] || fail "new --from: not 482 bytes"
cp TALVO.FIL before
expect_refused new TALVO.FIL
cmp -s TALVO.FIL before || fail "new overwrote TALVO.FIL"

# list and show.
expect 0 list TALVO.FIL
[ "$(head -1 out)" = "TALVO.FIL holds 15 patterns" ] || fail "list header: $(head -1 out)"
grep -q '^   3  0300000000000000000000000000000000000000000000000000000000000000    2$' out ||
  fail "list line 3: $(sed -n 4p out)"
[ "$(wc -l <out)" -eq 16 ] || fail "list: $(wc -l <out) lines"
expect 0 show TALVO.FIL 3
[ "$(sed -n 2p out)" = "......##........" ] || fail "show 3 row 0: $(sed -n 2p out)"
[ "$(wc -l <out)" -eq 17 ] || fail "show 3: $(wc -l <out) lines"
expect 0 show TALVO.FIL 3 --tile 2
[ "$(sed -n 2p out)" = "......##..............##........" ] || fail "show --tile 2: $(sed -n 2p out)"
[ "$(wc -l <out)" -eq 33 ] || fail "show --tile 2: $(wc -l <out) lines"
expect_refused show TALVO.FIL 16
expect_refused show TALVO.FIL x
expect_refused show TALVO.FIL 1 --tile 9
expect_refused show TALVO.FIL 1 --scale 2
expect 0 list --course DEMO.CRS
[ "$(head -1 out)" = "DEMO.CRS holds 15 Current Fills" ] || fail "list --course: $(head -1 out)"

# Transforms in place; a course keeps everything but its fills.
expect 0 invert TALVO.FIL 1 2-3
expect 0 show TALVO.FIL 1
[ "$(sed -n 2p out)" = "#######.########" ] || fail "invert: $(sed -n 2p out)"
expect 0 invert TALVO.FIL 1-3
cmp -s TALVO.FIL before || fail "inverting twice changed the library"
expect 0 rotate TALVO.FIL all
expect 0 rotate TALVO.FIL all
expect 0 flip-h TALVO.FIL all
expect 0 flip-v TALVO.FIL all
cmp -s TALVO.FIL before || fail "rotate twice, flip-h and flip-v changed the library"
expect 0 shift TALVO.FIL -3 5 2 7
expect 0 shift TALVO.FIL 3 -5 2 7
expect 0 fold TALVO.FIL 4
expect 0 fold TALVO.FIL 4
cmp -s TALVO.FIL before || fail "a shift and its opposite, or two folds, changed the library"
expect_refused shift TALVO.FIL 1 2
expect_refused shift TALVO.FIL a 2 1
expect 0 rotate --course DEMO.CRS 15
cmp -s <(head -c 256 DEMO.CRS) <(head -c 256 DEMO.orig) || fail "a course's first 256 bytes changed"
[ "$(tail -c 11 DEMO.CRS)" = "COURSE TAIL" ] || fail "a course's tail changed"
cmp -s <(head -c 704 DEMO.CRS) <(head -c 704 DEMO.orig) || fail "fills 1 to 14 changed"
cmp -s DEMO.CRS DEMO.orig && fail "rotate --course changed nothing"
expect_refused import --course DEMO.CRS x.pbm

# Export and import, every format.
expect 0 export TALVO.FIL all.pbm
expect 0 export TALVO.FIL some.xbm 2 4
grep -q 'static unsigned char some_4_bits' some.xbm || fail "xbm names"
expect 0 export TALVO.FIL one.png 5
expect 0 export TALVO.FIL many.png 6-7
[ "$(cat out)" = "$(printf 'many-06.png\nmany-07.png')" ] || fail "export names: $(cat out)"
expect 0 sheet TALVO.FIL sheet.png --scale 1
expect_refused export TALVO.FIL out.gif
expect_refused sheet TALVO.FIL s.png --scale 0
expect 0 new BACK.FIL
expect 0 import BACK.FIL sheet.png all.pbm some.xbm one.png many-06.png many-07.png
[ "$(cat out)" = "imported 35 patterns as 1 to 35" ] || fail "import said: $(cat out)"
"$fillib" list TALVO.FIL | tail -n +2 | cut -c7-70 >t.hex
"$fillib" list BACK.FIL | tail -n +2 | cut -c7-70 >b.hex
cmp -s <(head -15 b.hex) t.hex || fail "the sheet did not come back"
cmp -s <(sed -n 16,30p b.hex) t.hex || fail "the PBM did not come back"
cmp -s <(sed -n 31,35p b.hex) <(sed -n '2p;4p;5p;6p;7p' t.hex) || fail "XBM and PNG did not come back"
expect 0 import BACK.FIL one.png --at 0
expect 0 show BACK.FIL 1
cmp -s <(tail -n +2 out) <("$fillib" show TALVO.FIL 5 | tail -n +2) || fail "--at 0 did not put it first"
expect_refused import BACK.FIL one.png --at 99
echo "not a picture" >junk.txt
cp BACK.FIL back.before
expect_refused import BACK.FIL one.png junk.txt
cmp -s BACK.FIL back.before || fail "a refused import changed the library"

# Pipes: - is standard input or output, --format names the format.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'; }
"$fillib" export TALVO.FIL - --format pbm >piped.pbm 2>err || fail "export - --format pbm: $(cat err)"
cmp -s piped.pbm all.pbm || fail "export to standard output differs from export to a file"
expect 0 new PIPED.FIL
"$fillib" export TALVO.FIL - --format xbm 2-4 | "$fillib" import PIPED.FIL - >out 2>err ||
  fail "export | import: $(cat err)"
[ "$(cat out)" = "imported 3 patterns as 1 to 3" ] || fail "import - said: $(cat out)"
"$fillib" export TALVO.FIL - --format xbm 2 | grep -q 'TALVO_2_bits' || fail "xbm names from a pipe"
"$fillib" export TALVO.FIL - 5 --format plain-pbm >plain.pbm || fail "export --format plain-pbm"
[ "$(head -c 3 plain.pbm)" = "$(printf 'P1\n')" ] || fail "plain-pbm is not P1: $(head -c 3 plain.pbm)"
"$fillib" import PIPED.FIL - <plain.pbm >out 2>err || fail "import - <plain.pbm: $(cat err)"
[ "$(cat out)" = "imported 1 pattern as 4" ] || fail "import of one said: $(cat out)"
"$fillib" export TALVO.FIL - 5 --format png | cmp -s - one.png || fail "export --format png - 5"
expect 0 export TALVO.FIL override.pbm 5 --format png
cmp -s override.pbm one.png || fail "--format did not win over the extension"
expect 0 export TALVO.FIL plain.pbm 6-7 --format plain-pbm
[ "$(cat out)" = "$(printf 'plain-06.pbm\nplain-07.pbm')" ] || fail "plain-pbm names: $(cat out)"
"$fillib" list PIPED.FIL | tail -n +2 | cut -c7-70 >p.hex
cmp -s p.hex <(sed -n '2,4p;5p' t.hex) || fail "patterns through pipes did not come back"
expect_refused export TALVO.FIL -
expect_refused export TALVO.FIL - 5-6 --format png
expect_refused export TALVO.FIL out.pbm --format gif
expect_refused import PIPED.FIL - --format pbm
expect_refused import PIPED.FIL - - </dev/null
# A file too big to import is refused unread (a sparse file costs no disk).
truncate -s 300M huge.xbm
expect_refused import PIPED.FIL huge.xbm
grep -q 'too big' err || fail "a 300 MB import said: $(cat err)"
rm -f huge.xbm
"$fillib" sheet TALVO.FIL - | "$fillib" import PIPED.FIL - >out 2>err || fail "sheet | import: $(cat err)"
[ "$(cat out)" = "imported 15 patterns as 5 to 19" ] || fail "sheet | import said: $(cat out)"
"$fillib" list PIPED.FIL | tail -n +2 | cut -c7-70 | sed -n 5,19p | cmp -s - t.hex ||
  fail "a sheet through a pipe did not come back"

# Sheets: --columns, and a full library stays below 16384 pixels on its longer side.
expect 0 sheet TALVO.FIL cols.png --columns 3
[ "$(png_size cols.png)" = "256 496" ] || fail "sheet --columns 3 is $(png_size cols.png)"
expect_refused sheet TALVO.FIL cols.png --columns 0
{ printf '\xff\x07'; head -c $((2047 * 32)) /dev/urandom; } >FULL.FIL
expect 0 sheet FULL.FIL full.png
read -r w h <<<"$(png_size full.png)"
[ "$w" -lt 16384 ] && [ "$h" -lt 16384 ] || fail "a full sheet is $w x $h"
expect 0 new FULLBACK.FIL
expect 0 import FULLBACK.FIL full.png
cmp -s FULL.FIL FULLBACK.FIL || fail "a full sheet did not come back"

# Small ones: a downward range, import's help, one pattern imported.
expect_refused show TALVO.FIL 3-1
grep -q '"3-1" runs downwards; give it as 1-3' err || fail "show 3-1 said: $(cat err)"
expect 0 import --help
grep -q 'N\.\.\. are pattern numbers' out && fail "import --help explains N...: $(cat out)"
expect 0 export --help
grep -q '^  plain-pbm' out || fail "export --help lists no plain-pbm: $(cat out)"

# dups and check.
expect 0 dups TALVO.FIL
# Fill i of the course has the bits of i in its first byte: 1, 2, 4 and 8 are one pixel.
grep -q '^group 1: 1 2 4 8$' out || fail "dups: $(head -3 out)"
grep -q '^  2 is 1 after: shift -1 0$' out || fail "dups: $(head -3 out)"
expect 0 dups EMPTY.FIL
[ "$(cat out)" = "no two patterns are alike" ] || fail "dups of an empty library: $(cat out)"
expect 0 check TALVO.FIL
grep -q 'nothing beyond the last pattern' out || fail "check: $(cat out)"
printf 'LEFT BEHIND' >>TALVO.FIL
expect 0 check TALVO.FIL
grep -q '^11 bytes beyond the last pattern' out || fail "check tail: $(cat out)"
printf '\x10\x00' | dd of=TALVO.FIL bs=1 conv=notrunc 2>/dev/null
expect 1 check TALVO.FIL
grep -q 'not sound: the count 16 needs 514 bytes' out || fail "check count 16: $(cat out)"
expect_refused list TALVO.FIL
printf '\xff\xff' >NEG.FIL
expect 1 check NEG.FIL
expect_refused rotate NEG.FIL 1
[ "$(hex NEG.FIL)" = "ffff" ] || fail "a refused library was changed"
expect_refused check MISSING.FIL
expect 0 check --course DEMO.CRS
head -c 100 DEMO.CRS >SHORT.CRS
expect 1 check --course SHORT.CRS

# A save that fails leaves the old file and says why (the first rename moves the old
# file to its backup name; the second is the file's own).
cp BACK.FIL back.before
FILLEDIT_FAULT=rename:2:EIO "$fillib" invert BACK.FIL 1 >out 2>err
[ $? -eq 1 ] || fail "a failed save did not exit 1"
grep -q '^fillib: BACK.FIL: cannot be written: ' err || fail "a failed save said: $(cat err)"
cmp -s BACK.FIL back.before || fail "a failed save changed the library"
ls -a | grep -q '\.tmp$' && fail "a temporary file was left behind"

# install --transparent gives Krita GIMP patterns of depth 4 (the bytes at 16-19), and
# without it depth 1; a format that cannot be clear is refused.
expect 0 new INST.FIL --from DEMO.CRS
for t in clear plain; do
  opt=(); [ $t = clear ] && opt=(--transparent)
  XDG_DATA_HOME="$work/data-$t" "$fillib" install INST.FIL --for krita 1 "${opt[@]}" >out 2>err ||
    fail "install --for krita ${opt[*]}: $(cat err)"
  depth=$(od -An -tx1 -j16 -N4 "$work/data-$t/krita/patterns/INST-01.pat" | tr -d ' \n')
  want=00000001; [ $t = clear ] && want=00000004
  [ "$depth" = "$want" ] || fail "install ${opt[*]}: depth bytes $depth, not $want"
done
expect_refused export INST.FIL x.png --transparent

# diff: the changes aligned by content, as text and as a picture; text: a line a
# pattern; merge: three ways from --base, a conflict refused, decided by --theirs.
expect 0 new DIFFA.FIL --from DEMO.CRS
cp DIFFA.FIL DIFFB.FIL && cp DIFFA.FIL DIFFC.FIL
expect 0 invert DIFFB.FIL 3
"$fillib" export DIFFA.FIL one.pbm 15 >/dev/null && "$fillib" import DIFFB.FIL one.pbm --at 0 >/dev/null
expect 0 diff DIFFA.FIL DIFFB.FIL --sheet diff.png
grep -qx 'added    -> 1' out && grep -qx 'changed  3 -> 4  (256 pixels differ)' out &&
  grep -qx '1 changed, 1 added, 0 removed' out || fail "diff said: $(cat out)"
[ "$(head -c 8 diff.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "diff --sheet wrote no PNG"
expect 0 diff DIFFA.FIL DIFFA.FIL
grep -qx 'the same patterns' out || fail "diff of a file with itself: $(cat out)"
expect 0 diff --course DEMO.CRS DEMO.CRS
grep -qx 'the same fills' out || fail "diff of a course with itself: $(cat out)"
expect_refused diff DIFFA.FIL
expect 0 text DIFFA.FIL
[ "$(wc -l <out)" -eq 16 ] && head -1 out | grep -qx 'library: 15 patterns' || fail "text: $(cat out)"
expect 0 flip-h DIFFC.FIL 7
expect 0 merge DIFFB.FIL DIFFC.FIL --base DIFFA.FIL -o MERGED.FIL
expect 0 diff DIFFB.FIL MERGED.FIL
grep -qx 'changed  8 -> 8  (.*)' out || grep -q '^changed  8 -> 8 ' out || fail "merge lost theirs: $(cat out)"
expect 0 invert DIFFC.FIL 3 && expect 0 rotate DIFFC.FIL 3
expect 1 merge DIFFB.FIL DIFFC.FIL --base DIFFA.FIL -o CONFLICT.FIL
grep -q 'conflict: pattern 3 of the base' err && [ ! -e CONFLICT.FIL ] || fail "a conflict: $(cat err)"
expect 0 merge DIFFB.FIL DIFFC.FIL --base DIFFA.FIL -o CONFLICT.FIL --theirs
expect_refused merge DIFFB.FIL DIFFC.FIL
# Without -o the merge replaces MINE, keeping its old version as the backup.
cp DIFFB.FIL diffb.before
expect 0 merge DIFFB.FIL MERGED.FIL --base DIFFA.FIL
cmp -s DIFFB.FBK diffb.before || fail "merge into MINE kept no backup of it"
cmp -s DIFFB.FIL MERGED.FIL || fail "merge into MINE: $("$fillib" diff MERGED.FIL DIFFB.FIL)"
expect_refused merge DIFFB.FIL DIFFC.FIL --mine --theirs --base DIFFA.FIL

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "fillib end to end: all passed"
