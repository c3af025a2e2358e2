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

// The same for `rows` rows of `count` pixels, the first at `pixels` and each `stride`
// bytes after the one before, saved from `dst` in rows `row_bytes` apart (at least
// (count + 1) / 2); with AVX-512BW, where the processor has it, 128 pixels at a time,
// and a row of up to 128 pixels (a small window's) in one masked pass.
void pack_rows(uint8_t* dst, int32_t row_bytes, const uint8_t* pixels, int32_t stride,
               int32_t count, int32_t rows);
void unpack_rows(uint8_t* pixels, int32_t stride, const uint8_t* src, int32_t row_bytes,
                 int32_t count, int32_t rows);

// The widest vectors pack_pixels, unpack_pixels, pack_rows and unpack_rows may use, in
// bytes: 64 (the default: as wide as the processor has), 32 or 16. For tests, so that
// each path is checked on any processor that has it.
void limit_pack_vectors(int32_t bytes);
