// The stored fill pattern: 32 bytes, as the library file and the course head hold it.
// One definition for the editor, the library tool and every codec in this folder.
#pragma once
#include <cstdint>

// One 16 x 16 pattern: 16 rows from the top, 2 bytes a row, the first byte holding
// the left eight pixels with its most significant bit leftmost; 1 = foreground.
struct FillPattern {
    uint8_t bytes[32];
};
static_assert(sizeof(FillPattern) == 32);
