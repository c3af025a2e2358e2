#!/bin/bash
# The layers as the build holds them: each library's sources are compiled with its
# own include root and those of the libraries it links (build/layers/), so a header
# of a folder above it is no such file. For each case of the table below, a file
# holding one #include is compiled with a library's include path, as that library's
# own sources are, and must build or be refused as the table says. Then no source
# may reach past the roots with a relative include ("../", or a folder's path
# without its layer's name).
# Usage: check_layers.sh SOURCE_DIR BUILD_DIR COMPILER
set -u
src=$1 build=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# library                  header                          outcome
cases="
filledit_formats           formats/library_file.h          builds
filledit_formats           machine/file_ops.h              refused
filledit_machine_files     machine/safe_save.h             builds
filledit_machine_files     machine/bios_keyboard.h         refused
filledit_machine_files     formats/library_file.h          refused
filledit_machine           machine/bios_keyboard.h         builds
filledit_machine           machine/dos_file.h              builds
filledit_machine           machine/hosts/screenshot.h      refused
filledit_machine           gfx/kit.h                       refused
filledit_machine           formats/library_file.h          refused
filledit_machine_files     machine/machine.h               refused
filledit_hosts             machine/host.h                  builds
filledit_hosts             machine/hosts/window_module.h   builds
filledit_hosts             gfx/kit.h                       refused
filledit_gfx               machine/framebuffer.h           builds
filledit_gfx               gfx/font8x8.h                   builds
filledit_gfx               ui/window_stack.h               refused
filledit_gfx               machine/hosts/screenshot.h      refused
filledit_ui                gfx/kit.h                       builds
filledit_ui                machine/mouse_driver.h          builds
filledit_ui                app/run_state.h                 refused
filledit_ui                formats/library_file.h          refused
filledit_installation      machine/safe_save.h             builds
filledit_installation      app/run_state.h                 refused
filledit_installation      machine/bios_keyboard.h         refused
filledit_app               ui/key_input.h                  builds
filledit_app               formats/library_file.h          builds
filledit_app               machine/hosts/screenshot.h      refused
filledit_app               tools/fillib/library_io.h       refused
fillib_core                formats/sheet.h                 builds
fillib_core                machine/safe_save.h             builds
fillib_core                gfx/font8x8.h                   builds
fillib_core                app/installation.h              builds
fillib_core                gfx/kit.h                       refused
fillib_core                machine/bios_keyboard.h         refused
fillib_core                app/run_state.h                 refused
"
while read -r library header outcome; do
    [ -n "$library" ] || continue
    roots="$build/layers/$library.includes"
    if [ ! -f "$roots" ]; then
        echo "no include path written for $library ($roots)"
        failed=1
        continue
    fi
    flags=()
    while IFS= read -r dir; do
        [ -n "$dir" ] && flags+=("-I$dir")
    done <"$roots"
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    if "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$work/probe.cpp" >"$work/out" 2>&1; then
        got=builds
    elif grep -q 'No such file' "$work/out"; then
        got=refused
    else
        got="fails otherwise: $(head -n 3 "$work/out")"
    fi
    if [ "$got" != "$outcome" ]; then
        echo "$library including $header: expected it $outcome, it $got"
        failed=1
    fi
done <<<"$cases"

# Every include of the program's own headers names its folder from the top.
cd "$src" || exit 1
bad=$(grep -rn --include='*.cpp' --include='*.h' '#include "' app ui gfx machine formats tools |
      grep -Ev '#include "(app|ui|gfx|machine|formats|tools)/[^."]+(/[^."]+)*\.h"' || true)
if [ -n "$bad" ]; then
    echo "includes that do not name their header from the top of the tree:"
    echo "$bad"
    failed=1
fi
# No circle of includes between modules (a module is its .h and .cpp): tsort finds
# any loop in the graph of "module includes module".
edges=$(grep -rHo --include='*.cpp' --include='*.h' '^#include "[^"]*\.h"' \
            app ui gfx machine formats tools |
        sed -E 's,^([^:]*)\.(cpp|h):#include "(.*)\.h"$,\1 \3,' | awk '$1 != $2')
if ! loops=$(echo "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
    echo "includes that go round in a circle:"
    echo "$loops"
    failed=1
fi
# Every source and header of a folder is listed in its CMakeLists.txt (nothing is
# globbed, so a file left out would not be built or could not be included).
for folder in app ui gfx machine machine/hosts formats tools/fillib; do
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        name=${file##*/}
        grep -qw -- "$name" "$folder/CMakeLists.txt" ||
            { echo "$file is not listed in $folder/CMakeLists.txt"; failed=1; }
    done
done
[ "$failed" = 0 ] && echo "the layers hold"
exit "$failed"
