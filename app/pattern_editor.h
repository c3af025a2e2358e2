// The pattern editor: one library pattern enlarged, edited pixel by pixel with the
// keyboard or the mouse, with a live tiled preview.
#pragma once
#include <cstdint>
#include "app/records.h"

void draw_edit_grid(const FillPattern& pattern);
void pack_pattern(FillPattern& pattern);
void edit_pattern(int16_t modify, int16_t index);
