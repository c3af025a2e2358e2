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
void mark_library_pattern(int16_t index);
