#!/bin/bash
# The seam between the program and its window module, in the binaries: the program
# exports no symbol of its own (the module gets the machine's services at its
# entry), the module needs none of the program's symbols, and the module's only
# symbol of its own is its entry.
# Usage: check_module_seam.sh PROGRAM MODULE
set -u
program=$1 module=$2
failed=0
# What the C++ library's templates and the C library's copied data leave in any
# binary: versioned symbols, instantiations in std:: (and its short forms: allocator,
# string, streams) and __gnu_cxx:: (a build without
# optimisation emits their inline members too), operator new and delete, the
# linker's own markers, and in a sanitizer build the sanitizers' runtime.
not_ours() {
    grep -v '@' |
        grep -Ev '^_Z(N|NK)?S[tabsiod]|^_ZS[tabsiod]|^_Z(N|NK)?9__gnu_cxx|^_ZZNSt|^_Z(nw|na|dl|da)|^(__bss_start|_edata|_end|_init|_fini)$' |
        grep -Ev '^__(asan|ubsan|lsan|sanitizer)_'
}
exported=$(nm -D --defined-only "$program" | awk '{print $3}' | not_ours)
if [ -n "$exported" ]; then
    echo "the program exports symbols of its own:"
    echo "$exported"
    failed=1
fi
# The symbols the module leaves to be found at load time, against what the program
# defines itself (its own symbol table): none may be both.
needed=$(nm -D --undefined-only "$module" | awk '$1 != "w" {print $2}' | sed 's/@.*//' | sort -u)
defined=$(nm --defined-only "$program" | awk '{print $3}' | not_ours | sort -u)
if [ -z "$defined" ]; then
    echo "the program has no symbol table to compare with ($program is stripped)"
    exit 1
fi
common=$(comm -12 <(echo "$needed") <(echo "$defined"))
if [ -n "$common" ]; then
    echo "the window module needs symbols of the program:"
    echo "$common"
    failed=1
fi
own=$(nm -D --defined-only "$module" | awk '{print $3}' | not_ours | grep -vx 'filledit_window_module')
if [ -n "$own" ]; then
    echo "the window module exports more than its entry:"
    echo "$own"
    failed=1
fi
[ "$failed" = 0 ] && echo "the program exports nothing; the module needs nothing of it"
exit "$failed"
