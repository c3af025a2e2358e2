// The figures the benchmarks measure: each one a subject (the program's own code) and
// a peer that does the least work the same result could cost, run side by side so
// that their ratio means something on a busy machine.
#pragma once

// Benchmark names: the subject is registered as NAME, its peer as NAME PEER_SUFFIX.
constexpr const char* PEER_SUFFIX = "/peer";

struct Figure {
    const char* name;  // as the summary prints it
    const char* peer;  // what the subject is measured against
    double goal;       // highest acceptable ratio; 0: reported only
};

// In the order the summary prints them.
constexpr Figure FIGURES[] = {
    {"redraw", "memset of the framebuffer", 1.0},
    {"fill_solid", "SDL_FillRect of an 8-bit surface", 1.2},
    {"fill_pattern", "SDL_FillRect of an 8-bit surface", 2.0},
    {"flood_fill", "memset of the framebuffer", 5.0},
    {"window", "memcpy of the window's pixels twice", 4.0},
    {"library_edit", "memcpy of the library block twice", 3.0},
    {"startup", "/bin/true started the same way", 0.0},
};

// Removes the temporary installation of the start-up figure, if one was made.
void remove_bench_install();
