// The kit's 8 x 8 glyphs, indexed by PC code page 437 character code: row 0 is the
// top row, bit 7 the leftmost pixel. Generated at build time from a console font.
#pragma once
#include <cstdint>

extern const uint8_t font8x8[256][8];
