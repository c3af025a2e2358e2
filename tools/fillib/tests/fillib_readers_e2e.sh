#!/usr/bin/env bash
# The files fillib exports for drawing programs, read by readers that are not fillib's:
# librsvg (SVG), ImageMagick (BMP, PNG, the style sheet's data URIs after base64 -d),
# unzip (the pattern list), GIMP in batch mode (.pat) where it is installed. Each picture
# is compared pixel by pixel with the pattern tiled, as fillib show draws it. Then round
# trips through import, small tiles, and install in a temporary HOME.
# Usage: fillib_readers_e2e.sh PATH/TO/fillib
set -u
fillib=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d /tmp/fillib-readers-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; }

run() { "$fillib" "$@" >out 2>err || fail "fillib $* exited $?: $(cat err)"; }

# ImageMagick: 7's magick, 6's convert (not a stand-in of the same name).
im=""
if command -v magick >/dev/null 2>&1; then
  im="magick"
elif command -v convert-im6.q16 >/dev/null 2>&1; then
  im="convert-im6.q16"
elif command -v convert >/dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick; then
  im="convert"
fi

# A library of every transform of a pattern without symmetry: an "F" with dots at (1,1)
# and (12,3) and the bottom-right pixel; under the eight symmetries of the square, each
# also inverted, folded and shifted; then the empty and the full pattern.
printf 'P4\n16 16\n' >f.pbm
printf '\xff\xc0\xc0\x00\x80\x00\x80\x08\x80\x00\x80\x00\x80\x00\xfc\x00' >>f.pbm
printf '\x80\x00\x80\x00\x80\x00\x80\x00\x80\x00\x80\x00\x80\x00\x80\x01' >>f.pbm
{ printf 'P4\n16 16\n'; head -c 32 /dev/zero; } >empty.pbm
run new LIB.FIL
for i in 1 2 3 4 5 6 7 8; do run import LIB.FIL f.pbm; done
run rotate LIB.FIL 2-4
run rotate LIB.FIL 3-4
run rotate LIB.FIL 4
run flip-h LIB.FIL 5-8
run rotate LIB.FIL 6-8
run rotate LIB.FIL 7-8
run rotate LIB.FIL 8
run export LIB.FIL eight.pbm 1-8
run import LIB.FIL eight.pbm eight.pbm eight.pbm empty.pbm empty.pbm
run invert LIB.FIL 9-16 34
run fold LIB.FIL 17-24
run shift LIB.FIL 3 -5 25-32
run list LIB.FIL
count=$(($(wc -l <out) - 1))
[ "$count" -eq 34 ] || fail "the library holds $count patterns, not 34"
[ -z "$(awk 'NR > 1 { print $2 }' out | sort | uniq -d)" ] || fail "two of the transforms are alike"

# What pattern N looks like tiled K x K and every pixel S x S: lines of # and .
expected() {
  "$fillib" show LIB.FIL "$1" --tile "$2" | tail -n +2 |
    awk -v s="$3" '{ l = ""; for (i = 1; i <= length($0); i++) for (k = 0; k < s; k++) l = l substr($0, i, 1);
                     for (k = 0; k < s; k++) print l }'
}

# A picture as lines of # (dark) and . (light or clear), by ImageMagick.
grid() {
  $im "$1" +repage -background white -flatten -colorspace Gray -threshold 50% -compress none pbm:- |
    awk 'BEGIN { n = 0 } /^#/ { next } { for (i = 1; i <= NF; i++) { n++; if (n == 1) continue;
         if (n == 2) { w = $i; continue } if (n == 3) continue;
         row = row ($i == "1" ? "#" : "."); if (length(row) == w) { print row; row = "" } } }'
}

# region GRID X Y W H: the part of a grid.
region() { sed -n "$(($3 + 1)),$(($3 + $5))p" "$1" | cut -c "$(($2 + 1))-$(($2 + $4))"; }

numbers=$(seq 1 "$count")

# each PATTERN: PATTERN with N put in for every pattern number in two digits (as the
# file names of a library of 34 have them), e.g. each bmp/lib-N.bmp.
each() { for n in $numbers; do echo "${1//N/$(printf %02d "$n")}"; done; }

# stacked WHAT PATTERN: the files of every pattern (as for each), one above the other,
# read by ImageMagick; each must be its pattern, pixel for pixel.
stacked() {
  mapfile -t files < <(each "$2")
  rm -f stack.png stack.txt
  $im "${files[@]}" +repage -append stack.png && grid stack.png >stack.txt ||
    { fail "$1: ImageMagick cannot read ${files[*]}"; return; }
  for n in $numbers; do
    [ "$(region stack.txt 0 $((16 * (n - 1))) 16 16)" = "$(expected "$n" 1 1)" ] || fail "$1 $n"
  done
}

# ---- SVG paint library, through librsvg at 1x and 4x --------------------------------
run export LIB.FIL lib.svg
grep -q '<image' lib.svg && fail "the SVG embeds a picture"
grep -q '<pattern id="LIB-7" inkscape:label="LIB 07" inkscape:stockid="LIB 07"' lib.svg || fail "SVG ids and labels"
if command -v rsvg-convert >/dev/null 2>&1 && [ -n "$im" ]; then
  rsvg-convert -z 1 -o svg1.png lib.svg && grid svg1.png >svg1.txt
  # At 4x, the first row of swatches.
  rsvg-convert -z 4 -o svg4.png lib.svg && $im svg4.png -crop 3136x448+0+0 +repage svg4row.png &&
    grid svg4row.png >svg4.txt
  for n in $numbers; do
    x=$((16 + (n - 1) % 8 * 96)) y=$((16 + (n - 1) / 8 * 112))
    [ "$(region svg1.txt $x $y 64 64)" = "$(expected "$n" 4 1)" ] || fail "SVG at 1x: swatch $n"
    if [ "$n" -le 8 ]; then
      [ "$(region svg4.txt $((4 * x)) $((4 * y)) 256 256)" = "$(expected "$n" 4 4)" ] ||
        fail "SVG at 4x: swatch $n"
    fi
  done
  run export LIB.FIL clear.svg 1 --transparent
  rsvg-convert -z 1 -o clear.png clear.svg
  [ "$($im clear.png -crop 1x1+26+16 -format '%[fx:int(255*a)]' info:)" = 0 ] ||
    fail "a transparent SVG swatch is not clear where the pattern is"
else
  skip "SVG through librsvg: rsvg-convert (librsvg2-bin) or ImageMagick is missing"
fi

# ---- BMP, one file a pattern, through ImageMagick -----------------------------------
mkdir -p bmp
run export LIB.FIL bmp/lib.bmp
[ "$(stat -c %s bmp/lib-01.bmp)" -eq 126 ] || fail "a BMP is not 126 bytes"
if [ -n "$im" ]; then
  stacked BMP bmp/lib-N.bmp
  # ImageMagick's own one-bit bitmap comes back in.
  $im -size 16x16 xc:white -fill black -draw 'point 3,2' -type bilevel BMP3:im.bmp
  run new IM.FIL
  run import IM.FIL im.bmp
  run show IM.FIL 1
  [ "$(sed -n 4p out)" = "...#............" ] || fail "ImageMagick's BMP imported: $(sed -n 4p out)"
else
  skip "BMP through ImageMagick: ImageMagick is missing"
fi

# ---- BMP of every depth ImageMagick writes by default, as a table -------------------
# Each: the ImageMagick options, and what the picture must import as. Two colours come
# in exactly, a dark grey dot on white and a red one on yellow alike; more colours by
# the darker-than-middle-grey rule, with a note naming it.
if [ -n "$im" ]; then
  run new DEPTH.FIL
  n=0
  while read -r what colours opts; do
    [ -z "$what" ] && continue
    bg=${colours%/*} fg=${colours#*/} coder=${opts##* } opts=${opts% *}
    # shellcheck disable=SC2086
    $im -size 16x16 "xc:$bg" -fill "$fg" -draw 'point 3,2' -draw 'point 15,15' $opts "${coder}depth-$what.bmp" ||
      { fail "ImageMagick could not write $what"; continue; }
    "$fillib" import DEPTH.FIL "depth-$what.bmp" >out 2>err || { fail "BMP $what: $(cat err)"; continue; }
    n=$((n + 1))
    [ -s err ] && fail "BMP $what: a note for two colours: $(cat err)"
    "$fillib" show DEPTH.FIL "$n" >out
    [ "$(sed -n 4p out)" = "...#............" ] && [ "$(sed -n 17p out)" = "...............#" ] &&
      [ "$(grep -o '#' out | wc -l)" -eq 2 ] || fail "BMP $what imported otherwise: $(cat out)"
  done <<'TABLE'
grey-v4       white/#404040   -type grayscale BMP:
grey-v3       white/#404040   -type grayscale BMP3:
light-greys   #eeeeee/#cccccc -type grayscale BMP3:
rgb-24        yellow/#c00000  -type truecolor BMP3:
rgb-24-v5     yellow/#c00000  -type truecolor BMP:
rgba-32       white/black     -type truecoloralpha BMP:
clear-32      none/black      -type truecoloralpha BMP:
palette-8     white/#404040   -type palette -colors 3 BMP3:
TABLE
  # Three colours: a 4-bit palette; the light grey dot is clear, and a note says why.
  $im -size 16x16 xc:white -fill '#404040' -draw 'point 3,2' -fill '#c0c0c0' -draw 'point 9,9' \
    -type palette BMP3:three.bmp
  [ "$(od -An -tu2 -j28 -N2 three.bmp | tr -d ' ')" = 4 ] || fail "ImageMagick's three colours are not 4 bits a pixel"
  "$fillib" import DEPTH.FIL three.bmp >out 2>err || fail "three colours: $(cat err)"
  grep -q 'three.bmp: a 4-bit BMP of more than two colours' err || fail "three colours' note: $(cat err)"
  n=$((n + 1))
  [ "$("$fillib" show DEPTH.FIL "$n" | grep -o '#' | wc -l)" -eq 1 ] || fail "three colours imported otherwise"
  # An 8-bit palette: a round gradient has more than 16 greys.
  $im -size 16x16 radial-gradient:black-white -type palette BMP3:gradient8.bmp
  [ "$(od -An -tu2 -j28 -N2 gradient8.bmp | tr -d ' ')" = 8 ] || fail "ImageMagick's gradient is not 8 bits a pixel"
  "$fillib" import DEPTH.FIL gradient8.bmp >out 2>err || fail "an 8-bit gradient: $(cat err)"
  grep -q 'an 8-bit BMP of more than two colours' err || fail "the 8-bit gradient's note: $(cat err)"
  n=$((n + 1))
  $im -size 16x16 gradient:black-white -type truecolor BMP3:gradient.bmp
  "$fillib" import DEPTH.FIL gradient.bmp >out 2>err || fail "a gradient BMP: $(cat err)"
  grep -q 'gradient.bmp: a 24-bit BMP of more than two colours: pixels darker than middle grey (luma below 128 of 255)' err ||
    fail "the gradient's note: $(cat err)"
  "$fillib" show DEPTH.FIL $((n + 1)) >out
  [ "$(sed -n 2p out)" = "################" ] && [ "$(sed -n 17p out)" = "................" ] ||
    fail "the gradient: $(cat out)"
else
  skip "BMP depths through ImageMagick: ImageMagick is missing"
fi

# ---- PNG, one file a pattern, through ImageMagick -----------------------------------
mkdir -p png
run export LIB.FIL png/lib.png
if [ -n "$im" ]; then
  stacked PNG png/lib-N.png
fi

# ---- options a format does not take are refused, naming those that do ---------------
"$fillib" export LIB.FIL x.bmp --transparent >out 2>err && fail "bmp --transparent was taken"
grep -q -- '--transparent is for pat and svg' err || fail "bmp --transparent: $(cat err)"
"$fillib" export LIB.FIL x.svg --scale 2 >out 2>err && fail "svg --scale was taken"
grep -q -- '--scale is for css' err || fail "svg --scale: $(cat err)"
"$fillib" export LIB.FIL x.css --scale 17 >out 2>err && fail "css --scale 17 was taken"
run export LIB.FIL fills.list 1-2 --format sop
[ "$(head -c 2 fills.list)" = PK ] || fail "--format sop does not write a ZIP"

# ---- CSS: the data URIs decoded, through ImageMagick ---------------------------------
run export LIB.FIL lib.css --scale 3
[ "$(grep -c '^\.fill-[0-9]* {$' lib.css)" -eq "$count" ] || fail "CSS: not one class a pattern"
[ "$(grep -c 'background-size: 48px 48px;' lib.css)" -eq "$count" ] || fail "CSS: --scale 3"
[ "$(grep -c 'image-rendering: pixelated;' lib.css)" -eq "$count" ] || fail "CSS: pixelated"
if [ -n "$im" ]; then
  for n in $numbers; do
    sed -n "/^\.fill-$n {/,/^}/p" lib.css | sed -n 's/.*base64,\([^"]*\)".*/\1/p' | base64 -d >"css-$(printf %02d "$n").png"
  done
  stacked CSS css-N.png
else
  skip "CSS through ImageMagick: ImageMagick is missing"
fi

# ---- the pattern list: a ZIP unzip reads; 8 x 8 where a pattern repeats every 8 -----
{ printf 'P4\n16 16\n'; for i in 1 2 3 4 5 6 7 8; do printf '\x81\x81\x00\x00'; done; } >eight.pbm
run new SOP.FIL
run import SOP.FIL f.pbm eight.pbm
run export SOP.FIL lib.sop
if command -v unzip >/dev/null 2>&1 && [ -n "$im" ]; then
  unzip -tq lib.sop >/dev/null || fail "unzip finds the pattern list unsound"
  [ "$(unzip -Z1 lib.sop | head -1)" = mimetype ] || fail "the pattern list does not begin with mimetype"
  unzip -q lib.sop -d sop
  grep -q 'draw:name="SOP 2"' sop/Content.xml || fail "the pattern list's names"
  [ "$($im sop/Pictures/SOP-1.png -format '%wx%h' info:)" = 16x16 ] || fail "pattern list: 1 is not 16 x 16"
  [ "$($im sop/Pictures/SOP-2.png -format '%wx%h' info:)" = 8x8 ] || fail "pattern list: 2 is not 8 x 8"
  grid sop/Pictures/SOP-1.png >sop1.txt
  [ "$(cat sop1.txt)" = "$("$fillib" show SOP.FIL 1 | tail -n +2)" ] || fail "pattern list: 1's pixels"
  grid sop/Pictures/SOP-2.png >sop2.txt
  [ "$(cat sop2.txt)" = "$("$fillib" show SOP.FIL 2 | tail -n +2 | head -8 | cut -c 1-8)" ] ||
    fail "pattern list: 2's pixels"
else
  skip "the pattern list through unzip: unzip or ImageMagick is missing"
fi

# ---- GIMP, in batch mode, where it is installed --------------------------------------
mkdir -p pat
run export LIB.FIL pat/lib.pat
[ "$(stat -c %s pat/lib-01.pat)" -eq $((24 + 7 + 256)) ] || fail "a .pat of depth 1 is not 287 bytes"
if command -v gimp >/dev/null 2>&1; then
  export GIMP2_DIRECTORY="$work/gimp-home"
  mkdir -p "$GIMP2_DIRECTORY/patterns"
  cp pat/lib-01.pat pat/lib-02.pat pat/lib-34.pat "$GIMP2_DIRECTORY/patterns/"
  HOME="$work" timeout 120 gimp -i -f -b "(begin (load \"$here/gimp_patterns.scm\") \
     (fl-report \"$work/gimp.txt\" \"LIB [0-9]*\"))" -b '(gimp-quit 0)' >gimp.log 2>&1
  for n in 01 02 34; do
    [ "$(sed -n "/^PATTERN 'LIB $n' 16 16 1$/,+16p" gimp.txt 2>/dev/null | tail -n +2)" = \
      "$(expected "${n#0}" 1 1)" ] || fail "GIMP reads lib-$n.pat otherwise: $(head -3 gimp.txt 2>/dev/null; tail -3 gimp.log)"
  done
  unset GIMP2_DIRECTORY
else
  skip "the .pat files through GIMP: GIMP is not installed"
fi

# ---- round trips through import: every pattern exact --------------------------------
run list LIB.FIL
sed 's/^ *[0-9]* *//' out | tail -n +2 >want.txt
roundtrip() { # roundtrip WHAT FILES...
  local what=$1; shift
  rm -f BACK.FIL
  "$fillib" new BACK.FIL >/dev/null
  "$fillib" import BACK.FIL "$@" >/dev/null 2>err || { fail "$what: import: $(cat err)"; return; }
  "$fillib" list BACK.FIL | sed 's/^ *[0-9]* *//' | tail -n +2 >got.txt
  cmp -s want.txt got.txt || fail "$what: the patterns came back otherwise"
}
roundtrip svg lib.svg
run export LIB.FIL lib-clear.svg --transparent
roundtrip "transparent svg" lib-clear.svg
mapfile -t files < <(each pat/lib-N.pat)
roundtrip pat "${files[@]}"
mkdir -p clear
run export LIB.FIL clear/lib.pat --transparent --name 'My Fills'
[ "$(stat -c %s clear/lib-01.pat)" -eq $((24 + 12 + 1024)) ] || fail "a .pat of depth 4"
grep -q 'My Fills 01' clear/lib-01.pat || fail "--name is not in the .pat"
mapfile -t files < <(each clear/lib-N.pat)
roundtrip "transparent pat" "${files[@]}"
mapfile -t files < <(each bmp/lib-N.bmp)
roundtrip bmp "${files[@]}"

# ---- small tiles come in repeated, and say so ----------------------------------------
printf 'P1\n8 8\n10000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000001\n' >t8.pbm
printf '#define t_width 4\n#define t_height 4\nstatic char t_bits[] = {0x01, 0x00, 0x00, 0x08};\n' >t4.xbm
run new TILES.FIL
"$fillib" import TILES.FIL t8.pbm t4.xbm >out 2>err || fail "small tiles: $(cat err)"
grep -q 't8.pbm: an 8 x 8 tile, repeated' err || fail "no note of the repeat: $(cat err)"
grep -q 't4.xbm: t_bits: a 4 x 4 tile, repeated' err || fail "no note of the repeat: $(cat err)"
run show TILES.FIL 1 2
[ "$(sed -n 2p out)" = "#.......#......." ] || fail "8 x 8 tile, row 0: $(sed -n 2p out)"
[ "$(sed -n 9p out)" = ".......#.......#" ] || fail "8 x 8 tile, row 7: $(sed -n 9p out)"
[ "$(sed -n 23p out)" = "...#...#...#...#" ] || fail "4 x 4 tile, row 3: $(sed -n 22p out)"
printf 'P1\n3 3\n1 0 0\n0 1 0\n0 0 1\n' >t3.pbm
"$fillib" import TILES.FIL t3.pbm >out 2>err && fail "a 3 x 3 image was taken"
grep -q '3 x 3' err || fail "3 x 3: $(cat err)"
printf '8BPS and so on, a picture of another program' >photo.psd
"$fillib" import TILES.FIL photo.psd >out 2>err && fail "a foreign file was taken"
grep -q 'BMP' err && grep -q 'SVG' err || fail "the refusal does not say what is read: $(cat err)"

# The X11 bitmaps (Debian xbitmaps): every one whose sides divide 16 comes in, tiled as
# ImageMagick tiles it; the others are refused.
xb=/usr/include/X11/bitmaps
if [ -d "$xb" ] && [ -n "$im" ]; then
  run new X11.FIL
  n=0
  for b in 1x1 2x2 gray gray1 grid2 gray3 root_weave grid4 flipped_gray light_gray hlines2 \
    vlines2 Dashes Stipple grid8 stipple cross_weave wide_weave dimple1 dimple3 boxes scales \
    grid16 black; do
    [ -e "$xb/$b" ] || continue
    "$fillib" import X11.FIL "$xb/$b" >out 2>err || { fail "X11 bitmap $b: $(cat err)"; continue; }
    n=$((n + 1))
    $im "xbm:$xb/$b" -write mpr:t +delete -size 16x16 tile:mpr:t x11.png && grid x11.png >x11.txt
    [ "$(cat x11.txt)" = "$("$fillib" show X11.FIL "$n" | tail -n +2)" ] || fail "X11 bitmap $b"
  done
  for b in hlines3 box6 plaid; do
    [ -e "$xb/$b" ] || continue
    "$fillib" import X11.FIL "$xb/$b" >out 2>err && fail "X11 bitmap $b was taken"
  done
else
  skip "the X11 bitmaps: xbitmaps or ImageMagick is missing"
fi

# ---- install, in a temporary HOME ----------------------------------------------------
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME GIMP2_DIRECTORY GIMP3_DIRECTORY INKSCAPE_PROFILE_DIR
mkdir -p "$HOME"
gimp_dir="$HOME/.config/GIMP/2.10/patterns/Fills"
# GIMP sets up its own folder on its first start, only when there is none.
"$fillib" install SOP.FIL --for gimp >out 2>err && fail "install before GIMP made its folder"
grep -q 'GIMP/2.10 does not exist yet: start the program once' err || fail "no GIMP folder: $(cat err)"
[ -e "$HOME/.config" ] && fail "install without GIMP's folder wrote something"
mkdir -p "$HOME/.config/GIMP/2.10" "$work/g2"
run install SOP.FIL --for gimp --name Fills --dry-run
[ "$(cat out)" = "would install for GIMP 2.10:
$gimp_dir/Fills-1.pat
$gimp_dir/Fills-2.pat" ] || fail "install --dry-run: $(cat out)"
[ -e "$HOME/.config/GIMP/2.10/patterns" ] && fail "install --dry-run wrote something"
run install SOP.FIL --for gimp --name Fills
[ "$(cat out)" = "installed for GIMP 2.10:
$gimp_dir/Fills-1.pat
$gimp_dir/Fills-2.pat" ] || fail "install: $(cat out)"
grep -q 'Fills 2' "$gimp_dir/Fills-2.pat" || fail "installed pattern's name"
echo mine >"$gimp_dir/mine.pat"
run install LIB.FIL --for gimp --name Fills 1
[ -e "$gimp_dir/Fills-2.pat" ] && fail "reinstall left the earlier install's Fills-2.pat"
grep -q 'removed' out || fail "reinstall does not say what it removed: $(cat out)"
[ "$(cat "$gimp_dir/mine.pat")" = mine ] || fail "install touched another file"
run install SOP.FIL --for krita
[ -e "$HOME/.local/share/krita/patterns/SOP-2.pat" ] || fail "install --for krita: $(cat out)"
echo theirs >"$HOME/.local/share/krita/patterns/LIB-01.pat"
"$fillib" install LIB.FIL --for krita >out 2>err && fail "install overwrote another file"
[ "$(cat "$HOME/.local/share/krita/patterns/LIB-01.pat")" = theirs ] || fail "install --for krita overwrote LIB-01.pat"
XDG_CONFIG_HOME="$work/conf" "$fillib" install LIB.FIL --for inkscape --name Lib >out 2>err ||
  fail "install --for inkscape: $(cat err)"
[ "$(cat out)" = "installed for Inkscape:
$work/conf/inkscape/paint/Lib.svg" ] || fail "install --for inkscape: $(cat out)"
grep -q 'inkscape:label="Lib 03"' "$work/conf/inkscape/paint/Lib.svg" || fail "installed SVG labels"

# Two libraries installed for Inkscape, which keeps one pattern an id across its paint
# files: every pattern of both, put together into one document as Inkscape does and
# drawn by librsvg through its own id, is its own library's.
run new VAR.FIL
"$fillib" export LIB.FIL - 1-14 --format pbm | "$fillib" import VAR.FIL - >/dev/null || fail "VAR.FIL"
run new DEMO.FIL
"$fillib" export LIB.FIL - 15-29 --format pbm | "$fillib" import DEMO.FIL - >/dev/null || fail "DEMO.FIL"
XDG_CONFIG_HOME="$work/ink" run install VAR.FIL --for inkscape
XDG_CONFIG_HOME="$work/ink" run install DEMO.FIL --for inkscape
paint="$work/ink/inkscape/paint"
ids=$(cat "$paint/VAR.svg" "$paint/DEMO.svg" | sed -n 's/.*<pattern id="\([^"]*\)".*/\1/p')
[ "$(echo "$ids" | sort -u | wc -l)" -eq 29 ] || fail "two libraries share pattern ids: $ids"
grep -q 'inkscape:label="VAR 01"' "$paint/VAR.svg" || fail "VAR's labels"
grep -q '<pattern id="DEMO-15" inkscape:label="DEMO 15"' "$paint/DEMO.svg" || fail "DEMO's ids"
{
  echo '<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="512" height="64"><defs>'
  cat "$paint/VAR.svg" "$paint/DEMO.svg" | sed -n '/<pattern /,/<\/pattern>/p'
  i=0
  echo '</defs>'
  for id in $ids; do
    echo "<rect x=\"$((16 * (i % 16) * 2))\" y=\"$((16 * (i / 16) * 2))\" width=\"16\" height=\"16\" fill=\"url(#$id)\"/>"
    i=$((i + 1))
  done
  echo '</svg>'
} >both.svg
if command -v rsvg-convert >/dev/null 2>&1 && [ -n "$im" ]; then
  rsvg-convert -z 1 -o both.png both.svg && grid both.png >both.txt
  for i in $(seq 0 28); do
    [ "$(region both.txt $((32 * (i % 16))) $((32 * (i / 16))) 16 16)" = "$(expected $((i + 1)) 1 1)" ] ||
      fail "two libraries in Inkscape: pattern $(echo $ids | cut -d' ' -f$((i + 1))) is drawn otherwise"
  done
else
  skip "two Inkscape libraries through librsvg: rsvg-convert or ImageMagick is missing"
fi
# Inkscape itself draws the document the same, where it is installed.
if command -v inkscape >/dev/null 2>&1 && [ -n "$im" ]; then
  HOME="$work/ink-home" timeout 120 inkscape --export-type=png --export-dpi=96 \
    --export-filename="$work/both-ink.png" both.svg >/dev/null 2>&1
  grid both-ink.png >both-ink.txt 2>/dev/null
  for i in $(seq 0 28); do
    [ "$(region both-ink.txt $((32 * (i % 16))) $((32 * (i / 16))) 16 16)" = "$(expected $((i + 1)) 1 1)" ] ||
      fail "two libraries in Inkscape itself: pattern $((i + 1)) is drawn otherwise"
  done
else
  skip "two libraries through Inkscape: Inkscape or ImageMagick is missing"
fi
GIMP2_DIRECTORY="$work/g2" "$fillib" install SOP.FIL --for gimp >out 2>err || fail "GIMP2_DIRECTORY: $(cat err)"
[ -e "$work/g2/patterns/SOP/SOP-1.pat" ] || fail "GIMP2_DIRECTORY is not honoured: $(cat out)"
"$fillib" install SOP.FIL --for photoshop >out 2>err && fail "install --for photoshop"
"$fillib" install SOP.FIL --for gimp --name ../up >out 2>err && fail "install --name ../up"
[ -e "$HOME/.config/GIMP/2.10/up" ] && fail "--name ../up reached out of the folder"

if [ "$failures" -eq 0 ]; then
  echo "fillib readers: all checks passed"
  exit 0
fi
echo "fillib readers: $failures failures"
exit 1
