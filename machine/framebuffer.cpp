// The screen the graphics kit draws into. Starts as a blank 640 x 200 screen, out of
// graphics, until init_graphics picks a mode. Keeps one bounding rectangle of what
// the kit wrote, so that a host shows only that: the editor's strokes touch a cell
// or a line of text, and one rectangle around them costs less to track than to show.
#include "machine/framebuffer.h"

#include <algorithm>

// Zero-initialised, so that its 300 KB of pixels are no part of the program file: a
// page of them costs the run something only once it is drawn on (given as a page
// of zeros), where an initialised one is read from the file and copied at its first
// write. The rest of its starting state is set before any other initialiser runs.
Framebuffer framebuffer;

namespace {

struct FramebufferStart {
    FramebufferStart()
    {
        framebuffer.width = 640;
        framebuffer.height = 200;
        framebuffer.changed = FRAMEBUFFER_NO_CHANGE;
    }
};
FramebufferStart start __attribute__((init_priority(101)));

} // namespace

void framebuffer_mark(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t l = std::max<int32_t>(std::min(x1, x2), 0);
    const int32_t r = std::min<int32_t>(std::max(x1, x2), framebuffer.width - 1);
    const int32_t t = std::max<int32_t>(std::min(y1, y2), 0);
    const int32_t b = std::min<int32_t>(std::max(y1, y2), framebuffer.height - 1);
    if (l > r || t > b) {
        ++framebuffer.generation;
        return;
    }
    framebuffer_mark_inside(l, t, r, b);
}

void framebuffer_mark_all()
{
    framebuffer_mark(0, 0, framebuffer.width - 1, framebuffer.height - 1);
}

FramebufferRect framebuffer_take_changes()
{
    FramebufferRect c = framebuffer.changed;
    framebuffer.changed = FRAMEBUFFER_NO_CHANGE;
    if (c.x1 > c.x2)
        return c;
    // The mode may have shrunk the screen since the mark.
    c.x2 = int16_t(std::min<int32_t>(c.x2, framebuffer.width - 1));
    c.y2 = int16_t(std::min<int32_t>(c.y2, framebuffer.height - 1));
    return c.x1 > c.x2 || c.y1 > c.y2 ? FRAMEBUFFER_NO_CHANGE : c;
}
