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

// In the order the summary prints them.
constexpr Figure FIGURES[] = {
    {"fill_solid", "memset of the same rows", 1.1},
    {"fill_solid_pixman", "pixman_fill of the same rows", 1.0},
    {"fill_pattern", "memset of the same rows", 1.3},
    {"fill_pattern_pixman", "pixman composite (SRC) of the 16 x 16 pattern, repeating", 1.0},
    {"redraw_640x200", "memset of the 640 x 200 screen", 2.0},
    {"redraw_640x480", "memset of the 640 x 480 screen", 1.2},
    {"flood_fill", "memset of the 640 x 480 screen", 4.0},
    {"flood_cells", "a textbook scanline fill of the same cells", 1.0},
    {"window", "SDL_BlitSurface of the rectangle out and back", 1.0},
    {"library_edit", "memcpy of the library block twice", 3.0},
};

// Not figures of their own, printed as notes. The parts of the 640 x 200 redraw that
// no redraw can leave out, each alone against the same peer: the kit's fills of the 35
// swatches (patterns already expanded), the 35 pattern expansions, and its 58
// characters of text; they show how near the redraw is to the least it can cost. And
// the headless start-up against a trivial C++ program started the same way.
constexpr const char* REDRAW_FILLS = "redraw_fills";
constexpr const char* REDRAW_EXPANSIONS = "redraw_expansions";
constexpr const char* REDRAW_TEXT = "redraw_text";
constexpr const char* STARTUP_HEADLESS = "startup_headless";

// Counter names of a repetition: nanoseconds per operation of subject and peer.
constexpr const char* SUBJECT_NS = "subject_ns";
constexpr const char* PEER_NS = "peer_ns";

// Registers every figure with Google Benchmark.
void register_figures();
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
