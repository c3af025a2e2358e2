// The Copy command: puts the current library pattern over a chosen Current Fill.
#pragma once
#include <cstdint>

void copy_to_current_fills(int16_t index);
