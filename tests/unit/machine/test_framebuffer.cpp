// The framebuffer's change tracking: after each drawing operation of the kit, every
// pixel that differs from before lies inside the rectangle taken, and a take leaves
// nothing behind.
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "tests/unit/fake_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Compares the whole screen before and after a drawing operation with the rectangle that
// framebuffer_take_changes gives. The rectangle may be larger than the change but must not miss a
// pixel; its corners are inclusive, and x1 greater than x2 means empty. Marks gather in the one
// shared framebuffer until taken, so each test starts graphics and takes once before it measures.
struct Step {
    const char* what;
    std::function<void()> draw;
};

TEST(FramebufferChanges, EveryChangedPixelIsInsideTheMark)
{
    ASSERT_NO_FATAL_FAILURE(fake_host::start_graphics());
    // Drops whatever starting graphics marked; a leftover large rectangle would hide a mark that
    // is too small.
    framebuffer_take_changes();
    static uint8_t saved[4096];
    // The steps draw on one picture, so their order counts: the first flood fill starts at 30,30,
    // inside the box of the first step, and the second starts outside it.
    const Step steps[] = {
        {"fill_box", [] { fill_box(10, 20, 50, 40); }},
        {"draw_box reversed", [] { draw_box(300, 150, 200, 100); }},
        {"draw_box off the screen", [] { draw_box(600, 190, 700, 260); }},
        {"draw_text",
         [] {
             set_text_style(1, 1, 0, 1);
             set_text_color(14, 1);
             move_text_to(100, 90);
             draw_text("Block 1 of 3");
         }},
        {"flood_fill",
         [] {
             move_to(30, 30);
             flood_fill(4);
         }},
        {"flood_fill around",
         [] {
             move_to(0, 0);
             flood_fill(2);
         }},
        {"save and restore",
         [] {
             save_screen_rect(0, 0, 40, 30, saved, sizeof saved);
             restore_screen_rect(500, 150, saved, sizeof saved, KIT_RESTORE_COPY);
         }},
    };
    for (const Step& s : steps) {
        const std::vector<uint8_t> before = fake_host::screen();
        s.draw();
        const FramebufferRect c = framebuffer_take_changes();
        const std::vector<uint8_t> after = fake_host::screen();
        int outside = 0, changed = 0;
        for (int y = 0; y < framebuffer.height; ++y)
            for (int x = 0; x < framebuffer.width; ++x) {
                const size_t i = size_t(y) * size_t(framebuffer.width) + size_t(x);
                if (before[i] == after[i])
                    continue;
                ++changed;
                // A pixel on the rectangle's edge counts as inside.
                if (x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2)
                    ++outside;
            }
        // Without this, a step that drew nothing would pass, having no pixel that could lie
        // outside.
        EXPECT_GT(changed, 0) << s.what;
        EXPECT_EQ(outside, 0) << s.what;
        const FramebufferRect none = framebuffer_take_changes();
        EXPECT_GT(none.x1, none.x2) << s.what << ": a second take finds nothing";
    }
}

TEST(FramebufferChanges, MarksAreClippedAndJoined)
{
    ASSERT_NO_FATAL_FAILURE(fake_host::start_graphics());
    framebuffer_take_changes();
    const uint32_t generation = framebuffer.generation;
    framebuffer_mark(-50, -50, -1, -1); // wholly off: the generation moves, no rectangle
    EXPECT_GT(framebuffer.generation, generation);
    FramebufferRect c = framebuffer_take_changes();
    EXPECT_GT(c.x1, c.x2);
    // The x corners come reversed and run off the right edge: 700 to 630 becomes 630 to 639. The
    // next mark is cut at the bottom, from 400 to 199. The take gives one box around both, 5,10 to
    // 639,199, including the unmarked pixels between them.
    framebuffer_mark(700, 10, 630, 12);
    framebuffer_mark(5, 150, 6, 400);
    c = framebuffer_take_changes();
    EXPECT_EQ(c.x1, 5);
    EXPECT_EQ(c.y1, 10);
    EXPECT_EQ(c.x2, 639);
    EXPECT_EQ(c.y2, 199);
}

} // namespace
