// Tests of the Copy command: the selection frame and where it starts, its ends of
// the row, the four ending keys, and that only the chosen Current Fill changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/copy_fill.h"
#include "app/fill_display.h"
#include "app/run_state.h"
#include "tests/unit/fake_host.h"
#include "gfx/kit.h"
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

// The key word of x with the scan code of its own key.
constexpr uint16_t K_x = 0x2D78;

using namespace fake_host;

// Every byte gets the same value, so two patterns made from different values differ in all their
// bytes and a copied one can be told by its value alone.
FillPattern pattern_of(uint8_t fill)
{
    FillPattern p;
    std::memset(p.bytes, fill, sizeof p.bytes);
    return p;
}

// Patterns count as equal by their stored bytes, not by how they look on the screen.
bool same(const FillPattern& a, const FillPattern& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Both corners belong to the rectangle: the loops that walk it run up to and including x2 and y2.
struct Rect {
    int x1, y1, x2, y2;
};

// Where the selection frame stands around Current Fill i, counted from 0. Frames are 40 pixels
// wide at a pitch of 41 + 0: fill 0 spans x 8 to 47 and fill 1 starts at 49, so one frame can be
// erased without touching its neighbour.
Rect frame_of(int i)
{
    return {8 + 41 * i, 18, 47 + 41 * i, 42};
}

// Pixels of the outline of r not in `colour`, in a screen copy.
int outline_mismatches(const uint8_t* pixels, const Rect& r, int colour)
{
    int bad = 0;
    auto check = [&](int x, int y) { bad += pixels[y * framebuffer.width + x] != colour; };
    for (int x = r.x1; x <= r.x2; ++x) {
        check(x, r.y1);
        check(x, r.y2);
    }
    // The corners were checked with the top and bottom rows, so the sides leave them out and no
    // pixel is counted twice. Called with colour 0, the same walk proves that a frame has been
    // erased.
    for (int y = r.y1 + 1; y < r.y2; ++y) {
        check(r.x1, y);
        check(r.x2, y);
    }
    return bad;
}

// The start value, before any Copy of this run has moved it.
TEST(CopySelection, StartsOnTheFirstFill)
{
    EXPECT_EQ(copy_selection, 0);
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper returns only from that helper; the wrapper makes SetUp
        // stop too, so nothing draws on a screen that was not started.
        ASSERT_NO_FATAL_FAILURE(start_graphics());
        bios_clear_keys();
        select_fill_pattern(SOLID_PATTERN);

        // Three patterns make 1 to 3 the valid library indexes. Index 1 is patterns[0], here 0x55.
        load_library({pattern_of(0x55), pattern_of(0x0F), pattern_of(0xFF)});
        // Fill i holds 0xF0 + i. With fifteen fills the last is 0xFE, so none equals a library
        // pattern and a copy always shows.
        for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
            current_fills[i] = pattern_of(uint8_t(0xF0 + i));

        // The menu as the program shows it; its last text leaves the plain colours in
        // force, in which the panel headings are drawn.
        open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
        text_at(1, 1, 0, TEXT_STYLE_TITLE, "FILL EDITOR");
        text_at(13, 2, 0, TEXT_STYLE_PLAIN, "Copy Res Quit");
        draw_current_fills();
        current_block = 0;
        draw_library_block(0);
        marker_frame = {8, 68, 62, 112};
        mark_library_pattern(2);
        // Cleared so that a key found here after Copy was put there by Copy.
        last_key = NO_KEY;
        set_leave_key('Q');
    }
    void TearDown() override
    {
        close_main_screen();
        // The selection outlives a call to Copy, so without this the next test would start on the
        // fill where this one stopped.
        copy_selection = 0;
    }

    // All keys are queued before Copy runs, so the list has to finish with one that ends it. If
    // the queue refuses a key, the assertion returns before Copy is called.
    void copy_with_keys(int16_t index, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words)
            ASSERT_TRUE(bios_push_key(w));
        copy_to_current_fills(index);
    }

    // For tests that must look at the screen while Copy is still waiting: a snap() step between
    // two keys records it in snapshots, which can still be read after the script is uninstalled.
    void copy_with_steps(int16_t index, const std::vector<Step>& steps)
    {
        install(steps);
        copy_to_current_fills(index);
        uninstall();
    }

    // Compares with the values SetUp gave, so a test that changes a fill on purpose cannot use it
    // afterwards.
    bool fills_untouched()
    {
        for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
            if (!same(current_fills[i], pattern_of(uint8_t(0xF0 + i))))
                return false;
        return true;
    }
};

TEST_F(CopyTest, FirstCopyFramesTheFirstFill)
{
    copy_with_steps(2, {snap(), key(K_ESC)});
    ASSERT_EQ(snapshots.size(), 1u);
    const auto& shot = snapshots[0];
    EXPECT_EQ(outline_mismatches(shot.pixels.data(), frame_of(0), 9), 0);
    EXPECT_EQ(shot.top, 1) << "the prompt window is open over the menu";
    EXPECT_EQ(shot.width, 8 * 29 + 12);
    // Afterwards the frame is erased and the window gone.
    EXPECT_EQ(outline_mismatches(framebuffer.pixels, frame_of(0), 0), 0);
    // The value is the index of the top window, so 0 means that the menu alone is left.
    EXPECT_EQ(window_stack.top, 0);
    EXPECT_EQ(last_key, KEY_ESC);
    // set_leave_key returns the key it replaces; setting 'Q' again is how the test reads the
    // current one.
    EXPECT_EQ(set_leave_key('Q'), 'Q') << "the leave key is put back";
}

TEST_F(CopyTest, NextCopyStartsWhereTheLastOneLeftTheFrame)
{
    copy_with_keys(2, {K_RIGHT, K_RIGHT, K_RIGHT, K_ESC});
    // Esc cancels the copying but keeps the movement: three Rights from fill 0 leave the selection
    // on 3.
    EXPECT_EQ(copy_selection, 3);
    EXPECT_TRUE(fills_untouched());
    copy_with_steps(2, {snap(), key(K_ESC)});
    ASSERT_EQ(snapshots.size(), 1u);
    const uint8_t* shot = snapshots[0].pixels.data();
    // Written out as numbers to check frame_of as well: 8 + 41 * 3 = 131 and 47 + 41 * 3 = 170.
    EXPECT_EQ(outline_mismatches(shot, {131, 18, 170, 42}, 9), 0);
    EXPECT_EQ(outline_mismatches(shot, frame_of(0), 0), 0);
    EXPECT_EQ(copy_selection, 3);
}

TEST_F(CopyTest, FrameMovesAndStopsAtTheEndsOfTheRow)
{
    // Fourteen Rights from fill 0 reach index 14, the last, whose frame starts at 8 + 41 * 14 =
    // 582.
    std::vector<Step> steps(14, key(K_RIGHT));
    steps.push_back(snap()); // 0: at the fifteenth
    steps.push_back(key(K_RIGHT));
    steps.push_back(snap()); // 1: still there
    steps.push_back(key(K_LEFT));
    steps.push_back(snap()); // 2: fourteenth
    steps.push_back(key(K_ESC));
    copy_with_steps(1, steps);
    const auto& shots = snapshots;
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(outline_mismatches(shots[0].pixels.data(), {582, 18, 621, 42}, 9), 0);
    EXPECT_EQ(outline_mismatches(shots[0].pixels.data(), frame_of(13), 0), 0) << "old frame erased";
    EXPECT_EQ(outline_mismatches(shots[1].pixels.data(), {582, 18, 621, 42}, 9), 0);
    EXPECT_EQ(outline_mismatches(shots[2].pixels.data(), frame_of(13), 9), 0);
    EXPECT_EQ(outline_mismatches(shots[2].pixels.data(), frame_of(14), 0), 0);
    EXPECT_EQ(copy_selection, 13);

    // This Copy starts on 13, where the last one stopped. Thirteen Lefts reach fill 0 and the
    // fourteenth must not go below it.
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(bios_push_key(K_LEFT)); // one past the first
    ASSERT_TRUE(bios_push_key(K_ESC));
    copy_to_current_fills(1);
    EXPECT_EQ(copy_selection, 0) << "Left at the first fill stays there";
    EXPECT_TRUE(fills_untouched());
}

TEST_F(CopyTest, EnterAndF8CopyEscAndAltF8DoNot)
{
    // word is what the keyboard delivers, code is what last_key must hold once Copy has ended.
    struct Case {
        uint16_t word;
        KeyCode code;
        bool copies;
    };
    const Case cases[] = {
        {K_ENTER, KEY_ENTER, true},
        {K_F8, KEY_F8, true},
        {K_ESC, KEY_ESC, false},
        {K_ALT_F8, KEY_ALT_F8, false},
    };
    for (const Case& k : cases) {
        // An earlier case may have copied into fill 1 and has left the selection there. Both are
        // put back, or Right would lead to fill 2.
        for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
            current_fills[i] = pattern_of(uint8_t(0xF0 + i));
        copy_selection = 0;
        // A stray pixel in swatch 1 shows whether the panel was drawn again.
        framebuffer_at(60, 30) = 3;
        copy_with_keys(1, {K_RIGHT, k.word});
        EXPECT_EQ(int(last_key), int(k.code));
        EXPECT_EQ(copy_selection, 1);
        if (k.copies) {
            EXPECT_TRUE(same(current_fills[1], fill_library.patterns[0])) << "key " << int(k.code);
            EXPECT_NE(framebuffer_at(60, 30), 3) << "the panel is redrawn";
        } else {
            EXPECT_TRUE(fills_untouched()) << "key " << int(k.code);
            EXPECT_EQ(framebuffer_at(60, 30), 3) << "no redraw";
        }
        // Fill 1 was judged above according to the key; the others must keep their values in every
        // case.
        for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
            if (i != 1) {
                EXPECT_TRUE(same(current_fills[i], pattern_of(uint8_t(0xF0 + i))));
            }
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same(fill_library.patterns[i], pattern_of(i == 0   ? 0x55
                                                                  : i == 1 ? 0x0F
                                                                           : 0xFF)))
                << "the library is untouched";
    }
}

TEST_F(CopyTest, OtherKeysDoNothing)
{
    // Enter at the end copies library pattern 3, which is 0xFF. Its arrival in fill 0 shows that
    // the keys before it neither moved the frame nor ended Copy.
    copy_with_keys(3, {K_UP, K_DOWN, K_x, 0x2E63 /* c */, K_ENTER});
    EXPECT_EQ(copy_selection, 0);
    EXPECT_TRUE(same(current_fills[0], pattern_of(0xFF)));
}

TEST_F(CopyTest, OnlyTheChosenSwatchChanges)
{
    const std::vector<uint8_t> before = screen();
    const int16_t index_before = current_index, block_before = current_block;
    copy_with_keys(1, {K_RIGHT, K_RIGHT, K_ENTER});
    EXPECT_TRUE(same(current_fills[2], pattern_of(0x55)));
    // The count of changed pixels guards the other check, which would also pass if nothing had
    // been drawn.
    int changed = 0, outside = 0;
    for (int y = 0; y < framebuffer.height; ++y)
        for (int x = 0; x < framebuffer.width; ++x)
            if (before[y * framebuffer.width + x] != framebuffer_at(x, y)) {
                ++changed;
                // The frame of fill 2 spans x 90 to 129 and y 18 to 42. The allowed area lies two
                // pixels inside it, so a frame left on the screen counts as outside.
                if (x < 92 || x > 127 || y < 20 || y > 40)
                    ++outside;
            }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0) << "pixels changed outside swatch 2";
    EXPECT_EQ(current_index, index_before);
    EXPECT_EQ(current_block, block_before);
}

TEST_F(CopyTest, SameBytesRedrawWithNoVisibleChange)
{
    // Fill 0 already holds and shows library pattern 2, so copying that pattern has to give the
    // very same screen.
    current_fills[0] = fill_library.patterns[1];
    draw_current_fills();
    const std::vector<uint8_t> before = screen();
    copy_with_keys(2, {K_ENTER});
    EXPECT_TRUE(same(current_fills[0], pattern_of(0x0F)));
    EXPECT_EQ(before, screen());
}

TEST_F(CopyTest, IndexOutsideTheLibraryReturnsAtOnce)
{
    // This one key is the probe: if Copy waited for input, Enter would be taken and the count of
    // waiting keys would drop to 0.
    ASSERT_TRUE(bios_push_key(K_ENTER));
    const std::vector<uint8_t> before = screen();
    for (int16_t index : {int16_t(0), int16_t(-5), int16_t(4)}) {
        copy_to_current_fills(index);
        EXPECT_EQ(bios_keys_waiting(), 1) << "index " << index;
        EXPECT_EQ(window_stack.top, 0);
        EXPECT_TRUE(fills_untouched());
        EXPECT_EQ(before, screen());
    }
    // With an empty library even index 1 is out of range, and there is no pattern array to read
    // from.
    fill_library.count = 0;
    fill_library.patterns.reset();
    copy_to_current_fills(1);
    EXPECT_EQ(bios_keys_waiting(), 1);
    EXPECT_TRUE(fills_untouched());
}

// A run asked to end while Copy waits leaves it as Esc does: nothing copied. Run in
// a child process: the request to end lasts for the rest of the run.
TEST_F(CopyTest, RequestToEndLeavesAsEsc)
{
    // The fast style forks the process as it stands, so the child already has the menu, the fills
    // and the library from SetUp.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Failed expectations in the child would not reach this process, so all conditions are folded
    // into its exit code. A selection of 1 shows that Right was handled before the request; the
    // Enter behind it must not copy.
    EXPECT_EXIT(
        {
            install({key(K_RIGHT), close(), key(K_ENTER)});
            copy_to_current_fills(1);
            const bool ok = fills_untouched() && last_key == KEY_ESC && copy_selection == 1 &&
                            window_stack.top == 0 && set_leave_key('Q') == 'Q';
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
