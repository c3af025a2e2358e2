// The glyphs of the text screen, 8 x 16 as a VGA's text mode draws them, indexed by
// PC code page 437 character code: row 0 is the top row, bit 7 the leftmost pixel.
// Generated at build time from a console font (tools/build_font).
#pragma once
#include <cstdint>

extern const uint8_t font8x16[256][16];
