// The figures the benchmarks measure. Each is a subject (the program's own code) and a
// peer that does the least work the same result could cost. Both run in one benchmark,
// batch after batch in turn, so that whatever the rest of the machine is doing falls
// on both alike; each repetition gives the time of one subject and one peer operation.
#pragma once

struct Figure {
    const char* name; // the benchmark's name, as the summary prints it
    const char* peer; // what the subject is measured against
    double goal;      // highest acceptable ratio; 0: reported only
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

// Not a figure of its own: what the rows of the redraw's swatches cost on their own,
// one memset a row, against the same peer. It shows how near the redraw is to the
// least that drawing those rows one by one can cost.
constexpr const char* REDRAW_ROWS = "redraw_rows";

// Counter names of a repetition: nanoseconds per operation of subject and peer.
constexpr const char* SUBJECT_NS = "subject_ns";
constexpr const char* PEER_NS = "peer_ns";

// Registers every figure with Google Benchmark.
void register_figures();
// Removes the temporary installation of the start-up figure, if one was made.
void remove_bench_install();
