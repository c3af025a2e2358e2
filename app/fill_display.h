// The fill display: the Current Fills panel, the library block by block, the marker
// frame on the current pattern, and the conversion of a pattern into the grid.
#pragma once
#include "app/run_state.h"
#include <cstdint>

void expand_pattern(const FillPattern& pattern, int16_t set_value, int16_t clear_value);
void draw_pattern_swatch(const FillPattern& pattern, int16_t x1, int16_t y1, int16_t x2,
                         int16_t y2);
void draw_current_fills();
void draw_library_block(int16_t block);
// The library's heading, "Fill Library: Block %2d of %2d" of the two numbers, into `out`
// (room for 48 characters); returns its length.
int format_library_heading(char* out, int block_number, int blocks);
void mark_library_pattern(int16_t index);
