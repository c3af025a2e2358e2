#!/usr/bin/env bash
# Checks an installed tree of filledit (a prefix such as /usr, or what cmake --install
# or a Debian package put under a folder):
#   check_install.sh PREFIX VERSION APP_ID
#   check_install.sh --build BUILD VERSION APP_ID   installs BUILD into a temporary
#                                                   folder first (cmake --install)
# the files that belong there, the programs' --version and --help, the desktop entry
# (desktop-file-validate), the AppStream metainfo (appstreamcli validate --pedantic),
# the icons' sizes and the manual pages. A validator that is not installed is skipped
# with a line saying so. Prints each problem; the status is 1 when there is one.
set -uo pipefail
if [ "$1" = --build ]; then
  tree=$(mktemp -d "${TMPDIR:-/tmp}/filledit-install.XXXXXX")
  trap 'rm -rf "$tree"' EXIT
  cmake --install "$2" --prefix "$tree" >"$tree.log" 2>&1 || { cat "$tree.log" >&2; rm -f "$tree.log"; exit 1; }
  rm -f "$tree.log"
  shift 2
  set -- "$tree" "$@"
fi
prefix=$1 version=$2 id=$3
problems=0
problem() { echo "check_install: $*" >&2; problems=1; }

for f in bin/filledit bin/fillib share/filledit/VGA.DEV share/man/man1/filledit.1.gz \
         share/man/man1/fillib.1.gz share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml share/mime/packages/$id.xml; do
  [ -f "$prefix/$f" ] || problem "$f is missing"
done

for p in filledit fillib; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$p" --version </dev/null 2>&1)
  [ "$out" = "$p $version" ] || problem "$p --version says '$out', not '$p $version'"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/filledit" --help </dev/null | grep -q '^Usage: filledit' ||
  problem "filledit --help gives no usage"

# The window module, where the build has one, is found from the installed program:
# without a display it then fails for want of the display, not of the module.
if [ -n "$(find "$prefix" -name 'filledit-window.so' -print -quit)" ]; then
  out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY TALVO_VIDEO=window "$prefix/bin/filledit" </dev/null 2>&1)
  if grep -q "module" <<<"$out"; then
    problem "the installed filledit does not find its window module: $out"
  fi
fi

for size in 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$icon" ]; then
    problem "the ${size} x ${size} icon is missing"
  elif command -v file >/dev/null; then
    file "$icon" | grep -q "PNG image data, $size x $size," || problem "$icon: $(file -b "$icon")"
  fi
done

for page in filledit fillib; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^\.TH ${page^^} 1 .*\"filledit $version\"" ||
    problem "$page.1.gz is not a manual page of version $version"
done

entry=$prefix/share/applications/$id.desktop
if [ -f "$entry" ]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -f "$prefix/bin/$exec_name" ] || problem "the desktop entry starts '$exec_name', which is not installed"
  grep -qx "Icon=$id" "$entry" || problem "the desktop entry's icon is not $id"
  # Opened from the menu and from a file manager: a course file, in a window.
  grep -qx "Exec=filledit --open %f" "$entry" || problem "the desktop entry does not run filledit --open %f"
  grep -qx "Terminal=false" "$entry" || problem "the desktop entry asks for a terminal"
  grep -qx "MimeType=application/x-talvo-course;" "$entry" ||
    problem "the desktop entry does not open application/x-talvo-course"
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || problem "desktop-file-validate: $out"
  else
    echo "check_install: desktop-file-validate is missing (Debian: desktop-file-utils): not validated"
  fi
fi

# The course files' MIME type: the package file builds a database (in a copy, never in
# the tree checked) that gives *.CRS and *.crs that type.
mime=$prefix/share/mime/packages/$id.xml
if [ -f "$mime" ]; then
  if command -v update-mime-database >/dev/null; then
    data=$(mktemp -d "${TMPDIR:-/tmp}/filledit-mime.XXXXXX")
    db=$data/mime
    mkdir -p "$db/packages" && cp "$mime" "$db/packages/"
    out=$(XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data" update-mime-database "$db" 2>&1) && [ -z "$out" ] ||
      problem "update-mime-database: $out"
    for glob in '*.CRS' '*.crs'; do
      grep -qF "application/x-talvo-course:$glob" "$db/globs2" 2>/dev/null ||
        problem "the MIME database gives $glob no application/x-talvo-course"
    done
    if command -v gio >/dev/null; then
      # Course files as fillib init makes them: 736 bytes, most of them zero.
      for f in MINE.CRS mine.crs; do
        head -c 736 /dev/zero >"$data/$f"
        type=$(XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data/none" gio info -a standard::content-type "$data/$f" 2>&1 |
          sed -n 's/^ *standard::content-type: //p')
        [ "$type" = application/x-talvo-course ] || problem "gio takes $f for '$type'"
      done
    fi
    rm -rf "$data"
  else
    echo "check_install: update-mime-database is missing (Debian: shared-mime-info): not checked"
  fi
fi

metainfo=$prefix/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
  grep -q "<release version=\"$version\"" "$metainfo" || problem "the metainfo names no release $version"
  if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
    status=$?
    if [ $status -ne 0 ] || grep -qE '^[EWIP]: ' <<<"$out"; then
      problem "appstreamcli validate: $out"
    fi
  else
    echo "check_install: appstreamcli is missing (Debian: appstream): not validated"
  fi
fi
exit $problems
