// The floors of the benchmarks: the least work that makes the same pixels or bytes as
// the program's code, written plainly with the widest stores of the machine (AVX-512
// where the processor has it, else AVX2, else SSE2) and no more work than the result
// needs: no clipping, no bookkeeping, no calls between rows. The figures check first that
// a floor makes exactly the pixels of its subject, then time the two in turn.
#pragma once
#include <cstddef>
#include <cstdint>

// Which stores the floors use: "AVX-512", "AVX2" or "SSE2" on x86-64, "plain 16-byte"
// elsewhere; the summary names it on every floor's line.
const char* floor_stores();

// n bytes of `colour` from p: a plain loop of the widest unaligned stores, the last one
// overlapping (n >= 64).
void store_floor(uint8_t* p, size_t n, uint8_t colour);

// A whole screen of `rows` rows of `width` bytes (a multiple of 64) with a pattern 16
// wide, anchored at the screen's origin: row y takes `row_colours[y % 16]`, 16 colours,
// stored directly as whole vectors.
void pattern_floor(uint8_t* screen, int32_t width, int32_t rows, const uint8_t row_colours[16][16]);

// The fill display's 35 swatches on a screen `stride` bytes wide: each pattern's bits
// (32 bytes, a FillPattern's) expanded inside the fill, one masked store a row with
// AVX-512BW, the set pixels `set`, the clear ones `clear`. `patterns[i]` is swatch i's:
// the 15 Current Fills (10 + 41 i, 20)-(45 + 41 i, 40), then the 20 slots of a library
// block (10 + 62 (s % 10), 70 or 120) 51 x 41.
void swatch_floor(uint8_t* screen, int32_t stride, const uint8_t* const patterns[35], uint8_t set,
                  uint8_t clear);

// `count` characters of the kit's 8 x 8 font at natural size, opaque, the lower-left pixel
// of the first at (x, y): eight glyph rows side by side make one 64-pixel store.
void glyph_floor(uint8_t* screen, int32_t stride, const char* text, int32_t count, int32_t x,
                 int32_t y, uint8_t fg, uint8_t bg);
