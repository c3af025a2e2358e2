// What the kit's and the toolkit's tests share about the screen: a copy of what is
// shown, and a background in which a pixel put back wrong shows.
#pragma once
#include "machine/framebuffer.h"

#include <cstdint>
#include <vector>

// The pixels of the screen as it is now (width × height, row by row).
inline std::vector<uint8_t> screen()
{
    return std::vector<uint8_t>(framebuffer.pixels,
                                framebuffer.pixels + framebuffer.width * framebuffer.height);
}

// A background in which every neighbouring pixel differs, so that a restore one
// pixel off, or a missed row, shows.
inline void paint_noise()
{
    for (int y = 0; y < framebuffer.height; ++y)
        for (int x = 0; x < framebuffer.width; ++x)
            framebuffer_at(x, y) = static_cast<uint8_t>((x * 7 + y * 13 + (x ^ y)) % 16);
}
