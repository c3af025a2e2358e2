// Private to the kit (gfx/kit.cpp): the rows of a fill with a pattern 16 pixels wide,
// which every pattern the program defines is. The program calls fill_box; nothing
// outside the kit and its unit tests includes this header.
#pragma once
#include <cstdint>

// Fills `rows` rows of `n` pixels (n >= 16), the first at `dst`, each `stride` bytes
// after the one before, with the pattern whose row p is cells[16 p .. 16 p + 15]
// (colours taken & 15), `height` rows high (1..16); all 256 cells are readable, as a
// PatternGrid's are. The first row takes pattern row
// `first_row`; the first pixel of each row takes column `phase` (0..15) of it.
void fill_tiled16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const int16_t* cells,
                  int32_t height, int32_t first_row, int32_t phase);

// The widest stores fill_tiled16 may use, in bytes: 64 (the default: as wide as the
// processor has), 32 or 16. For tests, so that each path is checked on any processor
// that has it.
void limit_tile_stores(int32_t bytes);
