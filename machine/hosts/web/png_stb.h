// The screenshot's palette PNG without libpng (the browser build has none): the
// same picture as libpng writes (colour type 3, 8-bit indices, the given palette),
// compressed with stb's zlib, so its bytes differ but its pixels do not.
#pragma once
#include <cstdint>
#include <vector>

// The PNG of a picture `width` x `height`, one index (0-15) a byte, row by row, with
// the 16 colours `palette`. Empty when memory runs out.
std::vector<uint8_t> png_palette_bytes(const uint8_t* pixels, int width, int height,
                                       const uint8_t (*palette)[3]);
