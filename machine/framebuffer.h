// The screen the graphics kit draws into: one colour number (0-15) per pixel.
// The host shows it; `generation` tells the host whether anything changed, and
// `changed` the bounding rectangle of what changed since the host last took it.
#pragma once
#include <cstdint>

constexpr int16_t FRAMEBUFFER_MAX_WIDTH = 640;
constexpr int16_t FRAMEBUFFER_MAX_HEIGHT = 480;

// A rectangle of pixels, edges included; empty when x1 > x2.
struct FramebufferRect {
    int16_t x1, y1, x2, y2;
};
constexpr FramebufferRect FRAMEBUFFER_NO_CHANGE = {1, 1, 0, 0};

struct Framebuffer {
    int16_t width;           // pixels across (640 in every mode)
    int16_t height;          // 200, 350 or 480 (400 for the text screen)
    bool graphics;           // true between init_graphics and close_graphics
    uint32_t generation;     // bumped by every operation that changes a pixel or the mode
    FramebufferRect changed; // what changed since framebuffer_take_changes
    // Row-major, width per row. On a cache line's start, so that every row (640 pixels,
    // ten lines) starts on one too: a 64-byte store of a row then touches one line, not
    // two.
    alignas(64) uint8_t pixels[FRAMEBUFFER_MAX_WIDTH * FRAMEBUFFER_MAX_HEIGHT];
    // Out of graphics: the text screen is drawn here (text_console, for a host that
    // presents the framebuffer: 640 x 400, 80 x 25 cells of 8 x 16). A host shows the
    // framebuffer while graphics or text is true.
    bool text;
};

extern Framebuffer framebuffer;

// Pixel access for the kit, tests and the hosts; callers check bounds first.
inline uint8_t& framebuffer_at(int x, int y)
{
    return framebuffer.pixels[y * framebuffer.width + x];
}

// The kit: pixels in x1..x2, y1..y2 (either order, clipped to the screen) were
// written. Bumps the generation even when nothing is left after clipping.
void framebuffer_mark(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same for a rectangle already clipped to the screen, l <= r and t <= b: inline, as
// the kit marks every box it draws (35 swatches a redraw).
inline void framebuffer_mark_inside(int32_t l, int32_t t, int32_t r, int32_t b)
{
    ++framebuffer.generation;
    FramebufferRect& c = framebuffer.changed;
    if (c.x1 > c.x2) {
        c = {int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
        return;
    }
    if (l < c.x1)
        c.x1 = int16_t(l);
    if (t < c.y1)
        c.y1 = int16_t(t);
    if (r > c.x2)
        c.x2 = int16_t(r);
    if (b > c.y2)
        c.y2 = int16_t(b);
}
// The whole screen changed (a mode was entered or left).
void framebuffer_mark_all();
// The host: what changed since the last call (clipped to the screen as it is now),
// and from now on nothing.
FramebufferRect framebuffer_take_changes();
