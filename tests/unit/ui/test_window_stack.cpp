// Tests of the window stack: placements and steps, the stack's limits and messages,
// frames drawn active and inactive, backgrounds put back exactly, image sizes and
// the refusals when no block can be had.
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "machine/heap.h"
#include "tests/unit/screen_helpers.h"
#include "ui/window_stack.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Rect {
    int x1, y1, x2, y2;
};

void enter_mode(int16_t mode)
{
    set_device(VGA_DEV_PATH);
    init_graphics(mode);
    int16_t function = 0, error = 0;
    inquire_error(function, error);
    ASSERT_EQ(error, 0) << "kit function " << function;
}

void close_all()
{
    while (window_stack.top >= 0)
        close_window(0);
}

Rect rect_of(const WindowRecord& w)
{
    return {w.x1, w.y1, w.x2, w.y2};
}
const WindowRecord& top_window()
{
    return window_stack.windows[window_stack.top];
}

bool inside(const Rect& r, int x, int y)
{
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// Frame pixels of r (on screen, outside `except`) not in `colour`.
int frame_mismatches(const Rect& r, uint8_t colour, const Rect& except = {1, 1, 0, 0})
{
    int bad = 0;
    auto check = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= framebuffer.width || y >= framebuffer.height)
            return;
        if (inside(except, x, y))
            return;
        if (framebuffer_at(x, y) != colour)
            ++bad;
    };
    for (int x = r.x1; x <= r.x2; ++x) {
        check(x, r.y1);
        check(x, r.y2);
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        check(r.x1, y);
        check(r.x2, y);
    }
    return bad;
}

int interior_mismatches(const Rect& r, uint8_t colour)
{
    int bad = 0;
    for (int y = r.y1 + 1; y < r.y2; ++y)
        for (int x = r.x1 + 1; x < r.x2; ++x)
            if (framebuffer_at(x, y) != colour)
                ++bad;
    return bad;
}

class WindowStackTest : public ::testing::Test {
protected:
    void SetUp() override { enter_mode(5); }
    void TearDown() override
    {
        heap_fault_clear();
        close_all();
    }
};

TEST_F(WindowStackTest, StartsEmpty)
{
    // Before any test opened a window the stack is empty; the fixture keeps it so.
    EXPECT_EQ(window_stack.top, -1);
}

TEST_F(WindowStackTest, MenuWindowThenOneRowWindowCascade)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    const Rect menu{8, 172, 252, 194};
    EXPECT_EQ(window_stack.top, 0);
    EXPECT_EQ(rect_of(top_window()).x1, menu.x1);
    EXPECT_EQ(rect_of(top_window()).y1, menu.y1);
    EXPECT_EQ(rect_of(top_window()).x2, menu.x2);
    EXPECT_EQ(rect_of(top_window()).y2, menu.y2);
    EXPECT_EQ(top_window().rows, 2);
    EXPECT_EQ(frame_mismatches(menu, ACTIVE_FRAME_COLOUR), 0);
    EXPECT_EQ(interior_mismatches(menu, WINDOW_FILL_COLOUR), 0);

    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 1), 1);
    const Rect popup{16, 167, 140, 179};
    EXPECT_EQ(window_stack.top, 1);
    EXPECT_EQ(top_window().x1, popup.x1);
    EXPECT_EQ(top_window().y1, popup.y1);
    EXPECT_EQ(top_window().x2, popup.x2);
    EXPECT_EQ(top_window().y2, popup.y2);
    EXPECT_EQ(frame_mismatches(popup, ACTIVE_FRAME_COLOUR), 0);
    EXPECT_EQ(interior_mismatches(popup, WINDOW_FILL_COLOUR), 0);
    // The menu window's frame, where the pop-up leaves it visible, is now inactive.
    EXPECT_EQ(frame_mismatches(menu, INACTIVE_FRAME_COLOUR, popup), 0);
}

struct CascadeCase {
    int16_t below_rows, rows, step;
};

void PrintTo(const CascadeCase& c, std::ostream* os)
{
    *os << c.rows << " rows over " << c.below_rows << ": step " << c.step;
}

class CascadeStep : public WindowStackTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeStep, BottomEdgeMovesUpByTheStep)
{
    const CascadeCase c = GetParam();
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, c.below_rows, 1), 1);
    const WindowRecord& below = top_window();
    const int below_x1 = below.x1, below_y2 = below.y2;
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, c.rows, 1), 1);
    EXPECT_EQ(top_window().x1, below_x1 + 8);
    EXPECT_EQ(top_window().y2, below_y2 - c.step);
    EXPECT_EQ(top_window().y1, top_window().y2 - (10 * c.rows + 2));
    EXPECT_EQ(top_window().x2, top_window().x1 + 8 * 10 + 12);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CascadeStep,
    ::testing::Values(CascadeCase{2, 2, 5}, // as many rows: 5 above the lower bottom edge
                      CascadeCase{1, 3, 5}, // more rows
                      CascadeCase{2, 1,
                                  15}, // one row over two: top 5 above, bottom 7 below its top line
                      CascadeCase{3, 1, 25}, CascadeCase{4, 2, 30}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) {
        return "Rows" + std::to_string(info.param.rows) + "Over" +
               std::to_string(info.param.below_rows);
    });

TEST_F(WindowStackTest, OneRowOverTwoStraddlesTheTopFrameLine)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    const int line = top_window().y1;
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 5, 1, 1), 1);
    EXPECT_EQ(top_window().y1, line - 5);
    EXPECT_EQ(top_window().y2, line + 7);
}

TEST_F(WindowStackTest, MiddleIgnoresTheWindowsBelow)
{
    for (int open = 0; open < 3; ++open) {
        ASSERT_EQ(open_window(PLACE_MIDDLE, 0, 0, 20, 1, 1), 1);
        EXPECT_EQ(top_window().x1, 150);
        EXPECT_EQ(top_window().y1, 99);
        EXPECT_EQ(top_window().x2, 150 + 160 + 12);
        EXPECT_EQ(top_window().y2, 99 + 12);
    }
}

TEST_F(WindowStackTest, AtPlacesByEightPixelSteps)
{
    ASSERT_EQ(open_window(PLACE_AT, 3, 2, 4, 2, 1), 1);
    EXPECT_EQ(top_window().x1, 24);
    EXPECT_EQ(top_window().y1, 16);
    EXPECT_EQ(top_window().x2, 24 + 32 + 12);
    EXPECT_EQ(top_window().y2, 16 + 22);
}

TEST(WindowStackModes, PlacementsFollowTheScreensLargestY)
{
    const struct {
        int16_t mode, ymax;
    } modes[] = {{5, 199}, {6, 349}, {7, 479}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        enter_mode(m.mode);
        int16_t xmax = 0, ymax = 0;
        inquire_screen_max(xmax, ymax);
        EXPECT_EQ(ymax, m.ymax);
        ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
        EXPECT_EQ(top_window().y2, m.ymax - 5);
        EXPECT_EQ(top_window().y1, m.ymax - 5 - 22);
        ASSERT_EQ(open_window(PLACE_MIDDLE, 0, 0, 10, 1, 1), 1);
        EXPECT_EQ(top_window().y1, m.ymax / 2);
        close_all();
    }
}

TEST_F(WindowStackTest, FifthWindowIsRefusedWithTheMessage)
{
    for (int i = 0; i < MAX_WINDOWS; ++i)
        ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 1, 1), 1);
    const std::vector<uint8_t> before = screen();
    testing::internal::CaptureStdout();
    const uint8_t result = open_window(PLACE_CASCADE, 0, 0, 10, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open window limit reached.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(window_stack.top, MAX_WINDOWS - 1);
    EXPECT_TRUE(screen() == before);

    close_window(1);
    EXPECT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 1, 1), 1);
    EXPECT_EQ(window_stack.top, MAX_WINDOWS - 1);
}

TEST_F(WindowStackTest, ClosingWithNoneOpenOnlySaysSo)
{
    paint_noise();
    const std::vector<uint8_t> before = screen();
    testing::internal::CaptureStdout();
    close_window(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No window to close.\n");
    EXPECT_EQ(window_stack.top, -1);
    EXPECT_TRUE(screen() == before);
}

TEST_F(WindowStackTest, OpenAndCloseLeaveTheScreenAsItWas)
{
    paint_noise();
    const std::vector<uint8_t> empty = screen();
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    const std::vector<uint8_t> with_menu = screen();
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 1), 1);
    EXPECT_FALSE(screen() == with_menu);
    close_window(1);
    EXPECT_TRUE(screen() == with_menu) << "the menu frame is active again, all else restored";
    close_window(1); // the last window: no frame to redraw
    EXPECT_TRUE(screen() == empty);
    EXPECT_EQ(window_stack.top, -1);
    EXPECT_EQ(window_stack.windows[0].image, nullptr);
    EXPECT_EQ(window_stack.windows[1].image, nullptr);
}

TEST_F(WindowStackTest, WindowsReachingBeyondTheScreenAreClipped)
{
    paint_noise();
    const std::vector<uint8_t> before = screen();
    // Bottom right corner: 624..676 across, 192..204 down on a 640 x 200 screen.
    ASSERT_EQ(open_window(PLACE_AT, 78, 24, 5, 1, 1), 1);
    EXPECT_EQ(framebuffer_at(624, 192), ACTIVE_FRAME_COLOUR);
    EXPECT_EQ(framebuffer_at(639, 199), WINDOW_FILL_COLOUR);
    // A tall window cascaded over it reaches off the top of the screen.
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 25, 1), 1);
    EXPECT_LT(top_window().y1, 0);
    close_all();
    EXPECT_TRUE(screen() == before);
}

TEST_F(WindowStackTest, RecolourBelowZeroLeavesTheLowerFrameActive)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    const Rect menu = rect_of(top_window());
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 0), 1);
    EXPECT_EQ(frame_mismatches(menu, ACTIVE_FRAME_COLOUR, rect_of(top_window())), 0);
}

TEST_F(WindowStackTest, CloseWithRecolourZeroLeavesTheLowerFrameInactiveOutside)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    const Rect menu = rect_of(top_window());
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 1), 1);
    const Rect popup = rect_of(top_window());
    close_window(0);
    // Outside the restored rectangle the frame stays as the pop-up left it; inside,
    // the saved pixels show it as it was when the pop-up opened.
    EXPECT_EQ(frame_mismatches(menu, INACTIVE_FRAME_COLOUR, popup), 0);
    int active_inside = 0;
    for (int x = popup.x1; x <= popup.x2; ++x)
        if (framebuffer_at(x, menu.y1) == ACTIVE_FRAME_COLOUR)
            ++active_inside;
    EXPECT_EQ(active_inside, popup.x2 - popup.x1 + 1);
}

TEST(WindowImageSize, RowsRoundedToWordsWithOneToSpare)
{
    EXPECT_EQ(window_image_size(8, 172, 252, 194), 2950);     // 245 x 23, the menu window
    EXPECT_EQ(window_image_size(16, 167, 140, 179), 838);     // 125 x 13
    EXPECT_EQ(window_image_size(0, 0, 14, 0), 8 * 1 * 1 + 6); // W 15: one word and the spare
    EXPECT_EQ(window_image_size(0, 0, 15, 0), 8 * 1 * 2 + 6); // W 16
    // A full-width screen: 199 rows fit one block of 65535 bytes, 200 do not.
    EXPECT_EQ(window_image_size(0, 0, 639, 198), 8 * 199 * 41 + 6);
    EXPECT_LE(window_image_size(0, 0, 639, 198), MAX_WINDOW_IMAGE);
    EXPECT_GT(window_image_size(0, 0, 639, 199), MAX_WINDOW_IMAGE);
    // 32-bit corners far apart neither overflow nor wrap.
    EXPECT_EQ(window_image_size(-2000000000, 0, 2000000000, 1000), INT32_MAX);
    // A reversed rectangle: W / 8 truncates toward zero, the halving rounds down.
    struct Reversed {
        int32_t x1, x2, size;
    };
    const Reversed reversed[] = {
        {10, 0, 8 * 0 + 6},  // W -9: -1, halved -1, one word more: none
        {14, 0, 8 * 0 + 6},  // W -13: the same
        {20, 0, 8 * 0 + 6},  // W -19: -2, halved -1: none
        {30, 0, 8 * -1 + 6}, // W -29: -3, halved -2: minus one word
        {1, 0, 8 * 1 + 6},   // W 0: 0, halved 0: one word
    };
    for (const Reversed& r : reversed)
        EXPECT_EQ(window_image_size(r.x1, 0, r.x2, 0), r.size) << r.x1 << ".." << r.x2;
}

TEST_F(WindowStackTest, ImageLargerThanOneBlockIsRefusedSilently)
{
    enter_mode(7);
    paint_noise();
    const std::vector<uint8_t> before = screen();
    // 78 columns: 637 pixels across, 40 words a row. 21 rows (213 lines) need
    // 68,166 bytes; 20 rows (203 lines) 64,966.
    ASSERT_GT(window_image_size(0, 0, 636, 212), MAX_WINDOW_IMAGE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_window(PLACE_AT, 0, 0, 78, 21, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(window_stack.top, -1);
    EXPECT_TRUE(screen() == before);

    ASSERT_EQ(open_window(PLACE_AT, 0, 0, 78, 20, 1), 1);
    EXPECT_EQ(top_window().image_size, 64966);
    close_window(1);
    EXPECT_TRUE(screen() == before);
}

TEST_F(WindowStackTest, NoMemoryForTheImageRefusesSilently)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
    paint_noise();
    const std::vector<uint8_t> before = screen();
    heap_fail_at(1); // the next allocation, the image's
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(heap_allocation_count(), 1);
    heap_fault_clear();
    EXPECT_EQ(window_stack.top, 0);
    EXPECT_TRUE(screen() == before);
    EXPECT_EQ(open_window(PLACE_CASCADE, 0, 0, 14, 1, 1), 1);
}

TEST_F(WindowStackTest, MeaninglessWindowsAreRefused)
{
    paint_noise();
    const std::vector<uint8_t> before = screen();
    EXPECT_EQ(open_window(3, 0, 0, 10, 1, 1), 0);           // no such placement
    EXPECT_EQ(open_window(PLACE_AT, 0, 0, 10, -1, 1), 0);   // bottom above top
    EXPECT_EQ(open_window(PLACE_AT, 0, 0, -3, 1, 1), 0);    // right edge left of the left
    EXPECT_EQ(open_window(PLACE_AT, 5000, 0, 10, 1, 1), 0); // corners beyond 16 bits
    EXPECT_EQ(window_stack.top, -1);
    EXPECT_TRUE(screen() == before);
}

} // namespace
