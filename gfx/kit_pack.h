// Private to the kit (gfx/kit.cpp): packing framebuffer pixels into the rows of a saved
// rectangle and back, two pixels a byte, the left one in the high nibble. The program
// calls save_screen_rect and restore_screen_rect; nothing outside the kit includes this.
#pragma once
#include <cstdint>

// Packs `count` pixels (colours taken & 15) into (count + 1) / 2 bytes from a byte
// boundary of a saved row; an odd last pixel fills the high nibble, the low one is 0.
void pack_pixels(uint8_t* dst, const uint8_t* pixels, int32_t count);

// Unpacks `count` pixels from a byte boundary of a saved row.
void unpack_pixels(uint8_t* pixels, const uint8_t* src, int32_t count);
