// The Copy command: puts the current library pattern over a chosen Current Fill.
#pragma once
#include <cstdint>

extern int16_t copy_selection; // 0-based Current Fill under the frame, kept between Copies
void copy_to_current_fills(int16_t index);
