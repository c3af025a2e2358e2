// Private to the kit (gfx/kit.cpp): the rows of fills: with a pattern 16 pixels wide
// (which every pattern the program defines is), with a pattern of two colours given as
// bits (the swatches), and solid runs. The program calls fill_box and fill_box_bits;
// nothing outside the kit and its unit tests includes this header.
#pragma once
#include <cstddef>
#include <cstdint>

// Fills `rows` rows of `n` pixels (n >= 16), the first at `dst`, each `stride` bytes
// after the one before, with the pattern whose row p is cells[16 p .. 16 p + 15]
// (colours taken & 15), `height` rows high (1..16); all 256 cells are readable, as a
// PatternGrid's are. The first row takes pattern row
// `first_row`; the first pixel of each row takes column `phase` (0..15) of it.
void fill_tiled16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const int16_t* cells,
                  int32_t height, int32_t first_row, int32_t phase);

// What a fill of bits paints with, and where in the pattern it starts (as fill_tiled16's
// first_row and phase, 0..15). One record, so that the whole call goes in registers and
// fill_box_bits can hand it on as its last step.
struct BitsFill {
    uint8_t set_colour, clear_colour, first_row, phase;
};

// The same for a pattern 16 x 16 of two colours given as bits (n >= 1): pixel i of
// pattern row p is `set_colour` where bit 7 - i % 8 of bits[2p + i / 8] is set, else
// `clear_colour`.
void fill_bits16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const uint8_t* bits,
                 BitsFill fill);

// One box of a fill of bits, clipped to the screen: its first pixel, its width n >= 1
// and rows, its pattern's bits and where in the pattern it starts.
struct BitsBoxRun {
    uint8_t* dst;
    const uint8_t* bits;
    int32_t n, rows;
    uint8_t first_row, phase;
};

// `count` boxes as fill_bits16 fills each, all in the same two colours, on rows `stride`
// bytes apart: the colours made into vectors and the stores chosen once for all of them.
void fill_bits16_boxes(const BitsBoxRun* boxes, int32_t count, int32_t stride, uint8_t set_colour,
                       uint8_t clear_colour);

// n bytes of `colour` from dst, with the widest stores the processor has (the C
// library's memset is slower than a plain store loop on large areas).
void fill_solid_run(uint8_t* dst, size_t n, uint8_t colour);

// `rows` rows of n bytes (n >= 1) of `colour`, the first at dst and each `stride` bytes
// after the one before, the choice of stores made once for all of them: with AVX-512BW
// a row of up to 64 bytes is one masked store.
void fill_solid_rows(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, uint8_t colour);

// When dst[0 .. n - 1] (n >= 1) all hold `target`, writes them with `paint` and returns
// true; otherwise returns false and leaves them as they were. One pass of the solid store
// loop that compares each vector before it stores it: a flood's open rows are read and
// written once (what was stored before a vector of another value is found is put back,
// which happens once a band of open rows).
bool replace_run_if_all(uint8_t* dst, size_t n, uint8_t target, uint8_t paint);

// The widest stores fill_tiled16, fill_bits16, fill_solid_run, fill_solid_rows and
// replace_run_if_all may use, in bytes: 64 (the default: as wide as the processor has), 32 or 16. For
// tests, so that each path is checked on any processor that has it.
void limit_tile_stores(int32_t bytes);
