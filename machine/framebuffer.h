// The screen the graphics kit draws into: one colour number (0-15) per pixel.
// The host shows it; `generation` tells the host whether anything changed.
#pragma once
#include <cstdint>

constexpr int16_t FRAMEBUFFER_MAX_WIDTH = 640;
constexpr int16_t FRAMEBUFFER_MAX_HEIGHT = 480;

struct Framebuffer {
    int16_t width;       // pixels across (640 in every mode)
    int16_t height;      // 200, 350 or 480
    bool graphics;       // true between init_graphics and close_graphics
    uint32_t generation; // bumped by every operation that changes a pixel or the mode
    uint8_t pixels[FRAMEBUFFER_MAX_WIDTH * FRAMEBUFFER_MAX_HEIGHT]; // row-major, width per row
};

extern Framebuffer framebuffer;

// Pixel access for the kit, tests and the hosts; callers check bounds first.
inline uint8_t& framebuffer_at(int x, int y)
{
    return framebuffer.pixels[y * framebuffer.width + x];
}
