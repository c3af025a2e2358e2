// The figures the benchmarks measure. Each is a subject (the program's own code) and a
// peer: the least work the same result could cost, or what a well-known library takes
// for it. Both run in one benchmark, batch after batch in turn, so that whatever the
// rest of the machine is doing falls on both alike; each repetition gives the time of
// one subject and one peer operation.
#pragma once
#include <string>

struct Figure {
    const char* name; // the benchmark's name, as the summary prints it
    const char* peer; // what the subject is measured against
    double goal;      // highest acceptable ratio of subject to peer
};

// In the order the summary prints them: first the goals, each against the least the
// same result can cost (a floor of bench/floors.h) or the fastest known peer; then the
// figures of before, against the C library and SDL, kept to compare with older runs.
constexpr Figure FIGURES[] = {
    {"fill_solid_floor", "the widest store loop of the machine over the same rows", 1.05},
    {"fill_pattern_floor", "the 16 row vectors of the pattern stored directly", 1.1},
    {"fill_pattern_pixman_strip", "pixman composite (SRC) of a 640 x 16 strip, repeating", 1.0},
    {"redraw_640x200_floor", "the floor of its 35 swatches and 57 characters", 1.6},
    {"redraw_640x480_floor", "the floor of its 35 swatches and 57 characters", 1.3},
    {"flood_fill_floor", "the store floor of the 640 x 480 screen", 3.0},
    {"flood_cells", "a textbook scanline fill of the same cells", 1.0},
    {"window_memcpy", "memcpy of the window's rows out and back", 1.5},
    {"library_edit_memmove", "an in-place memmove of the patterns up and back", 1.2},
    {"headless_start_cxx", "a trivial program linking libstdc++, started the same way", 1.15},
    {"fillib_export_many", "cp -r of the same 2047 files, then sync", 2.0},
    {"fillib_list", "cat of the library", 2.0},
    {"fillib_svg", "cat of the SVG it writes", 3.0},
    {"fill_solid", "memset of the same rows", 1.1},
    {"fill_solid_pixman", "pixman_fill of the same rows", 1.0},
    {"fill_pattern", "memset of the same rows", 1.3},
    {"fill_pattern_pixman", "pixman composite (SRC) of the 16 x 16 pattern, repeating", 1.0},
    {"redraw_640x200", "memset of the 640 x 200 screen", 2.0},
    {"redraw_640x480", "memset of the 640 x 480 screen", 1.2},
    {"flood_fill", "memset of the 640 x 480 screen", 4.0},
    {"window", "SDL_BlitSurface of the rectangle out and back", 1.0},
    {"library_edit", "memcpy of the library block twice", 3.0},
};

// Not figures of their own, printed as notes: the parts of the 640 x 200 redraw, each
// against its part of the floor: the 35 swatches against the swatch floor, the 57
// characters against the glyph floor, and what the floor leaves out (the wait window
// opened, written and closed, and the marker) against the whole floor.
constexpr const char* REDRAW_SWATCHES = "redraw_swatches";
constexpr const char* REDRAW_TEXT = "redraw_text";
constexpr const char* REDRAW_WINDOW = "redraw_window";

// Counter names of a repetition: nanoseconds per operation of subject and peer.
constexpr const char* SUBJECT_NS = "subject_ns";
constexpr const char* PEER_NS = "peer_ns";

// Registers every figure with Google Benchmark.
void register_figures();
// The fillib figures (bench/fillib_figures.cpp), registered by register_figures.
void register_fillib_figures();
// Removes the temporary installation the start-up figures use, if one was made.
void remove_bench_install();

// The installation the end-to-end tests use, made once in a temporary folder:
// C:\TALVO.CFG, C:\TALVO\VGA.DEV, the course DEMO and a library of 2046 patterns.
struct BenchInstall {
    bool made = false;
    std::string root, drive_c, course_dir, script;
};
extern BenchInstall install;
bool make_install();
