#!/usr/bin/env bash
# fillib install and uninstall in a temporary HOME that holds each program's own folders
# and their Flatpak folders: GIMP 2.10 and 3.0, Krita with its tag, Inkscape, and
# LibreOffice's pattern list (read back with unzip: every entry that was there kept byte
# for byte, the new ones added, the backup, the lock); the names in the library's order;
# uninstall taking out only what is unchanged. Usage: fillib_install_e2e.sh PATH/TO/fillib
set -u
fillib=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d /tmp/fillib-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; }
run() { "$fillib" "$@" >out 2>err || fail "fillib $* exited $?: $(cat err)"; }

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME GIMP2_DIRECTORY GIMP3_DIRECTORY INKSCAPE_PROFILE_DIR
mkdir -p "$HOME"

# VAR: 14 patterns, each a different 2 x 2 tile or row, so that every one differs.
run new VAR.FIL
for i in $(seq 1 14); do
  { printf 'P1\n16 1\n'; for b in $(seq 15 -1 0); do printf '%d ' $(((i >> b) & 1)); done; } >row.pbm
  run import VAR.FIL row.pbm
done

# ---- names that sort: file names and the names inside, in the library's order -------
mkdir -p "$HOME/.config/GIMP/2.10" "$HOME/.config/GIMP/3.0" "$HOME/.var/app/org.gimp.GIMP"
run install VAR.FIL --for gimp
for place in "GIMP 2.10" "GIMP 3.0" "GIMP 3.0 (Flatpak)"; do
  grep -qx "installed for $place:" out || fail "install --for gimp does not say $place: $(cat out)"
done
grep -q 'start the program once' out err && fail "a Flatpak user was told to start the program once"
for dir in "$HOME/.config/GIMP/2.10" "$HOME/.config/GIMP/3.0" "$HOME/.var/app/org.gimp.GIMP/config/GIMP/3.0"; do
  [ "$(ls "$dir/patterns/VAR" | tr '\n' ' ')" = "$(for i in $(seq -w 1 14); do printf 'VAR-%s.pat ' "$i"; done)" ] ||
    fail "GIMP's files in $dir: $(ls "$dir/patterns/VAR")"
done
names=$(for f in "$HOME"/.config/GIMP/2.10/patterns/VAR/*.pat; do tail -c +25 "$f" | tr '\0' '\n' | head -1; done)
[ "$names" = "$(printf 'VAR %s\n' $(seq -w 1 14))" ] || fail "names inside: $names"
[ "$names" = "$(echo "$names" | LC_ALL=C sort)" ] || fail "names do not sort in the library's order"
[ "$(echo "$names" | sort)" = "$names" ] || fail "names do not sort in the locale's order"

# GIMP itself lists them in the library's order, where it is installed.
if command -v gimp >/dev/null 2>&1; then
  mkdir -p "$work/g"
  HOME="$work/g" timeout 120 gimp -i -f -b '(gimp-quit 0)' >/dev/null 2>&1
  HOME="$work/g" "$fillib" install VAR.FIL --for gimp >/dev/null 2>err || fail "GIMP's own folder: $(cat err)"
  HOME="$work/g" timeout 120 gimp -i -f -b "(begin (load \"$here/gimp_patterns.scm\") \
     (fl-report \"$work/gimp.txt\" \"VAR\"))" -b '(gimp-quit 0)' >gimp.log 2>&1
  [ "$(sed -n "s/^PATTERN '\(VAR [0-9]*\)'.*/\1/p" "$work/gimp.txt" 2>/dev/null)" = "$(printf 'VAR %s\n' $(seq -w 1 14))" ] ||
    fail "GIMP lists the patterns otherwise: $(grep PATTERN "$work/gimp.txt" 2>/dev/null | head -3)"
else
  skip "GIMP's own list of the installed patterns: GIMP is not installed"
fi

# ---- only a Flatpak: installed there, never "start the program once" -----------------
mkdir -p "$work/flat/.var/app/org.gimp.GIMP"
HOME="$work/flat" "$fillib" install VAR.FIL --for gimp 1 >out 2>err || fail "only a GIMP Flatpak: $(cat err)"
[ -e "$work/flat/.var/app/org.gimp.GIMP/config/GIMP/3.0/patterns/VAR/VAR-01.pat" ] ||
  fail "only a GIMP Flatpak: $(cat out)"
HOME="$work/none" "$fillib" install VAR.FIL --for gimp >out 2>err && fail "no GIMP at all was taken"
grep -q 'start the program once' err || fail "no GIMP: $(cat err)"

# ---- Krita: the tag, kritarc's resource folder, the Flatpak ------------------------
mkdir -p "$HOME/.var/app/org.kde.krita/config" "$work/art"
printf 'ResourceDirectory=%s/art/\n\n[General]\nsomething=1\n' "$work" >"$HOME/.config/kritarc"
run install VAR.FIL --for krita 1-3
grep -qx 'installed for Krita:' out && grep -qx 'installed for Krita (Flatpak):' out ||
  fail "install --for krita: $(cat out)"
for dir in "$work/art/patterns" "$HOME/.var/app/org.kde.krita/data/krita/patterns"; do
  [ -e "$dir/VAR-02.pat" ] || fail "Krita: no $dir/VAR-02.pat"
  grep -qx 'Default Resources=VAR-01.pat,VAR-02.pat,VAR-03.pat' "$dir/VAR.tag" &&
    grep -qx 'ResourceType=patterns' "$dir/VAR.tag" && grep -qx 'Name=VAR' "$dir/VAR.tag" ||
    fail "Krita's tag in $dir: $(cat "$dir/VAR.tag")"
done
[ -e "$HOME/.local/share/krita" ] && fail "Krita: the default folder was used despite kritarc"

# ---- Inkscape and its Flatpak ------------------------------------------------------
mkdir -p "$HOME/.var/app/org.inkscape.Inkscape"
run install VAR.FIL --for inkscape
[ -e "$HOME/.var/app/org.inkscape.Inkscape/config/inkscape/paint/VAR.svg" ] ||
  fail "Inkscape's Flatpak: $(cat out)"
[ -e "$HOME/.config/inkscape" ] && fail "Inkscape: its own folder was made beside the Flatpak's"

# ---- LibreOffice: the pattern list ---------------------------------------------------
# The list LibreOffice ships: the real one where it is installed, else one fillib
# writes; found beside the program on PATH, as for an installation in /opt.
mkdir -p "$work/lo/program" "$work/lo/share/palette"
printf '#!/bin/sh\n' >"$work/lo/program/soffice" && chmod +x "$work/lo/program/soffice"
if [ -e /usr/lib/libreoffice/share/palette/standard.sop ]; then
  cp /usr/lib/libreoffice/share/palette/standard.sop shipped.sop
else
  run new SHIP.FIL
  "$fillib" export VAR.FIL - 9-12 --format pbm | "$fillib" import SHIP.FIL - >/dev/null
  run export SHIP.FIL shipped.sop --name Shipped
fi
cp shipped.sop "$work/lo/share/palette/standard.sop"
export PATH="$work/lo/program:$PATH"
"$fillib" install VAR.FIL --for libreoffice >out 2>err && fail "install before LibreOffice set up its profile"
grep -q 'start LibreOffice once' err || fail "no profile: $(cat err)"
profile="$HOME/.config/libreoffice/4"
mkdir -p "$profile/user/config"
# The user's list: the shipped one plus an entry of the user's own.
run new MINE.FIL
"$fillib" export VAR.FIL - 13 --format pbm | "$fillib" import MINE.FIL - >/dev/null
run export MINE.FIL mine.sop --name "Mine"
flatpak_lo="$HOME/.var/app/org.libreoffice.LibreOffice"
flatpak_ship="$HOME/.local/share/flatpak/app/org.libreoffice.LibreOffice/current/active/files/libreoffice/share/palette"

if command -v unzip >/dev/null 2>&1; then
  # members LIST: its member names; member LIST NAME: one member's bytes, on stdout.
  members() { unzip -Z1 "$1" | sort; }
  member() { unzip -p "$1" "$2"; }
  # The user's list: the shipped one with MINE's entry added, made by fillib itself in
  # the Flatpak-less profile first (a list of the user's that is there already).
  run install MINE.FIL --for libreoffice --name Mine
  cp "$profile/user/config/standard.sop" before.sop
  rm -f "$profile/user/config/.fillib-Mine.install" "$profile/user/config/standard.sbk"
  # Now a Flatpak too, whose LibreOffice ships its own list.
  mkdir -p "$flatpak_lo" "$flatpak_ship"
  cp shipped.sop "$flatpak_ship/standard.sop"
  # A lock of another machine's LibreOffice stops the install; nothing is written.
  printf '[Lockdata]\nUser=me\nHost=elsewhere-%s\nStamp=x\n' "$$" >"$profile/.lock"
  "$fillib" install VAR.FIL --for libreoffice >out 2>err && fail "install while LibreOffice holds the profile"
  grep -q 'LibreOffice runs on the profile' err || fail "the lock: $(cat err)"
  cmp -s before.sop "$profile/user/config/standard.sop" || fail "a refused install changed the list"
  # One of this machine's, left by a LibreOffice that no longer runs, is passed over
  # (its lines end in CR LF, as LibreOffice writes them).
  if pgrep -x soffice.bin >/dev/null 2>&1; then
    rm -f "$profile/.lock"
  else
    printf '[Lockdata]\r\nUser=me\r\nHost=%s\r\nStamp=x\r\n' "$(uname -n)" >"$profile/.lock"
  fi
  run install VAR.FIL --for libreoffice
  grep -qx 'installed for LibreOffice:' out && grep -qx 'installed for LibreOffice (Flatpak):' out ||
    fail "install --for libreoffice: $(cat out)"
  [ -e "$profile/.lock" ] && { grep -q 'passed over' out || fail "the stale lock: $(cat out)"; }
  list="$profile/user/config/standard.sop"
  cmp -s before.sop "$profile/user/config/standard.sbk" || fail "the backup is not the list as it was"
  unzip -tq "$list" >/dev/null || fail "unzip finds the new list unsound"
  # Every member that was there, byte for byte; Content.xml and the manifest hold every
  # line they held, and the new entries after them.
  for m in $(members before.sop); do
    case "$m" in
      Content.xml | META-INF/manifest.xml)
        member before.sop "$m" | grep -v '</ooo:bitmap-table>\|</manifest:manifest>' >old.txt
        member "$list" "$m" >new.txt
        [ "$(head -n "$(wc -l <old.txt)" new.txt)" = "$(cat old.txt)" ] || fail "the list's $m changed before its end" ;;
      *) cmp -s <(member before.sop "$m") <(member "$list" "$m") || fail "the list's $m changed" ;;
    esac
  done
  [ "$(($(members "$list" | wc -l) - $(members before.sop | wc -l)))" -eq 14 ] || fail "not 14 pictures added"
  for i in $(seq -w 1 14); do
    grep -q "<draw:fill-image draw:name=\"VAR $i\" draw:display-name=\"VAR $i\" xlink:href=\"Pictures/VAR-${i#0}.png\"" <(member "$list" Content.xml) ||
      fail "the list has no entry VAR $i"
  done
  grep -c 'draw:name="Mine 1"' <(member "$list" Content.xml) | grep -qx 1 || fail "the user's entry"
  # The Flatpak's profile had no list: it starts as the list LibreOffice ships.
  flist="$flatpak_lo/config/libreoffice/4/user/config/standard.sop"
  for m in $(members shipped.sop); do
    case "$m" in Content.xml | META-INF/manifest.xml) ;; *)
      cmp -s <(member shipped.sop "$m") <(member "$flist" "$m") || fail "the Flatpak's list lost $m" ;;
    esac
  done
  [ "$(member shipped.sop Content.xml | grep -c '<draw:fill-image')" -eq \
    "$(($(member "$flist" Content.xml | grep -c '<draw:fill-image') - 14))" ] || fail "the Flatpak's list"
  # The pictures are the patterns.
  run export VAR.FIL one.png 5
  cmp -s <(member "$list" Pictures/VAR-5.png) one.png || fail "the list's VAR 05 is not the pattern's PNG"
  # Again with fewer patterns: ours replaced, the user's kept.
  run install VAR.FIL --for libreoffice 1-2
  [ "$(member "$list" Content.xml | grep -c 'draw:name="VAR ')" -eq 2 ] || fail "reinstall: $(cat out)"
  grep -q 'removed .*: VAR 14 (the earlier install' out || fail "reinstall says no removal: $(cat out)"
  # Uninstall: the list as it was before, byte for byte in every member.
  run install --remove VAR --for libreoffice
  for m in $(members before.sop); do
    cmp -s <(member before.sop "$m") <(member "$list" "$m") || fail "after uninstall, the list's $m differs"
  done
  [ "$(members before.sop)" = "$(members "$list")" ] || fail "after uninstall, other members"
  [ -e "$profile/user/config/.fillib-VAR.install" ] && fail "uninstall left its record"
  # An uninstall from a profile whose list is gone makes no list; the record goes.
  run install VAR.FIL --for libreoffice 1
  rm "$flist"
  run install --remove VAR --for libreoffice
  [ -e "$flist" ] && fail "uninstall made a list where there was none"
  [ -e "${flist%/*}/.fillib-VAR.install" ] && fail "uninstall left the Flatpak's record"
  rm -f "$profile/.lock"
else
  skip "the LibreOffice pattern list: unzip is missing"
fi

# ---- uninstall: only what the record shows unchanged -------------------------------
gimp_var="$HOME/.config/GIMP/2.10/patterns/VAR"
echo "the user's" >"$gimp_var/mine.pat"
echo "edited" >"$gimp_var/VAR-03.pat"
run install VAR.FIL --for gimp --uninstall --dry-run
[ -e "$gimp_var/VAR-01.pat" ] || fail "uninstall --dry-run removed something"
run install VAR.FIL --for gimp --uninstall
grep -qx 'uninstalled from GIMP 3.0 (Flatpak):' out || fail "uninstall does not say where: $(cat out)"
[ -e "$gimp_var/VAR-01.pat" ] && fail "uninstall left VAR-01.pat"
[ "$(cat "$gimp_var/mine.pat")" = "the user's" ] || fail "uninstall touched another file"
[ "$(cat "$gimp_var/VAR-03.pat")" = edited ] || fail "uninstall removed a changed file"
grep -q "left $gimp_var/VAR-03.pat" out || fail "uninstall does not say what it left: $(cat out)"
[ -e "$HOME/.config/GIMP/3.0/patterns/VAR" ] && fail "uninstall left GIMP 3.0's empty VAR folder"
for program in krita inkscape; do
  run install --remove VAR --for "$program"
done
[ -n "$(find "$work/art" "$HOME/.var/app/org.kde.krita" "$HOME/.var/app/org.inkscape.Inkscape" -name 'VAR*' -o -name '.fillib-*')" ] &&
  fail "uninstall left: $(find "$work/art" "$HOME/.var/app" -name 'VAR*' -o -name '.fillib-*')"
"$fillib" install --remove VAR --for inkscape >out 2>err && fail "a second uninstall found something"
grep -q 'nothing is installed as "VAR" for inkscape' err || fail "second uninstall: $(cat err)"
"$fillib" install --remove ../x --for gimp >out 2>err && fail "--remove ../x was taken"

if [ "$failures" -eq 0 ]; then
  echo "fillib install: all checks passed"
  exit 0
fi
echo "fillib install: $failures failures"
exit 1
