// Tests of the pattern editor: the grid packed back into a pattern bit by bit, the
// enlarged grid as drawn, the mouse turned into keys, and whole editing runs from
// the keyboard and the mouse with the library pattern and the screen checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/fill_display.h"
#include "app/pattern_editor.h"
#include "app/run_state.h"
#include "tests/unit/fake_host.h"
#include "gfx/kit.h"
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/mouse_driver.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

// BIOS key words (scan code, character) of the letters the editor takes, with the
// scan codes of their own keys.
constexpr uint16_t K_f = 0x2166, K_F = 0x2146, K_e = 0x1265, K_E = 0x1245, K_x = 0x2D78;

using namespace fake_host;

// All 32 bytes get the same value, so 0 is an all-clear pattern and 0xFF an all-set one, while
// mixed values such as 0xA5 serve as stale contents that a test expects to be overwritten.
FillPattern pattern_of(uint8_t fill)
{
    FillPattern p;
    std::memset(p.bytes, fill, sizeof p.bytes);
    return p;
}

// Cells are (column, row) pairs, both 0 to 15, and are not range checked: a larger value would
// reach another cell's bit or run past the bytes.
FillPattern pattern_with(std::initializer_list<std::pair<int, int>> cells)
{
    FillPattern p = pattern_of(0);
    // Two bytes hold a row, the leftmost column in the top bit. Cell (5, 9) is byte 2 * 9 + 0 = 18
    // with mask 0x80 >> 5 = 0x04; cell (15, 15) is byte 31 with mask 0x01.
    for (auto [c, r] : cells)
        p.bytes[2 * r + c / 8] |= uint8_t(0x80 >> (c % 8));
    return p;
}

bool same(const FillPattern& a, const FillPattern& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

std::string hex(const FillPattern& p)
{
    std::string s;
    // Room for two digits, the space and the closing zero, exactly what one snprintf below writes.
    char buf[4];
    for (uint8_t b : p.bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        s += buf;
    }
    return s;
}

// pattern_grid is a global that pack_pattern reads and expand_pattern fills, so tests that pack
// must first give every cell a known value, or cells of an earlier test would count.
void set_grid(int16_t value)
{
    pattern_grid.width = 16;
    pattern_grid.height = 16;
    for (int16_t& cell : pattern_grid.cells)
        cell = value;
}

// ---------------------------------------------------------------- pack_pattern

struct BitCase {
    // The byte and mask are written out by hand in the table instead of being computed, so that
    // the test does not share a formula with the code it checks.
    int column, row, byte;
    uint8_t mask;
};

TEST(PackPattern, EachCellReachesItsOwnBit)
{
    // The corners of both bytes of a row, then cells in the middle. Column 12 of row 7, for
    // example, is byte 2 * 7 + 1 = 15, and 12 % 8 = 4 gives mask 0x08.
    const BitCase cases[] = {
        {0, 0, 0, 0x80}, {7, 0, 0, 0x01},   {8, 0, 1, 0x80},   {15, 0, 1, 0x01},
        {0, 1, 2, 0x80}, {3, 10, 20, 0x10}, {12, 7, 15, 0x08}, {15, 15, 31, 0x01},
    };
    for (const BitCase& k : cases) {
        set_grid(0);
        pattern_grid.cells[16 * k.row + k.column] = 7;
        FillPattern p = pattern_of(0xA5); // stale bytes must not survive
        pack_pattern(p);
        // The whole pattern is compared, so a cell that also set a second bit elsewhere would fail
        // as well.
        FillPattern want = pattern_of(0);
        want.bytes[k.byte] = k.mask;
        EXPECT_TRUE(same(p, want)) << "column " << k.column << " row " << k.row << ": " << hex(p);
    }
}

// The sign alone decides a cell, not one particular colour number. Each half starts from the
// opposite of the wanted bytes, so pack_pattern has to write every bit and cannot pass by leaving
// the pattern alone.
TEST(PackPattern, ZeroAndNegativeCellsAreClearPositiveAreSet)
{
    const int16_t clear_values[] = {0, -1, -7, -32768};
    for (int16_t v : clear_values) {
        set_grid(v);
        FillPattern p = pattern_of(0xFF);
        pack_pattern(p);
        EXPECT_TRUE(same(p, pattern_of(0))) << "cell value " << v;
    }
    const int16_t set_values[] = {1, 7, 9, 32767};
    for (int16_t v : set_values) {
        set_grid(v);
        FillPattern p = pattern_of(0);
        pack_pattern(p);
        EXPECT_TRUE(same(p, pattern_of(0xFF))) << "cell value " << v;
    }
}

// expand_pattern leaves its result in pattern_grid and pack_pattern reads it from there, so the
// two calls must follow each other with nothing else touching the grid between them.
TEST(PackPattern, ExpandThenPackGivesTheSameBytes)
{
    std::vector<FillPattern> patterns = {pattern_of(0), pattern_of(0xFF), pattern_of(0x55),
                                         pattern_of(0xAA), pattern_with({{0, 0}, {15, 15}})};
    FillPattern ramp, stripes;
    for (int i = 0; i < 32; ++i) {
        // The cast keeps the low eight bits: byte 0 is 11, byte 1 is 48, byte 7 is 270 - 256 = 14.
        // As 37 is odd, all 32 bytes differ, and two swapped bytes would show.
        ramp.bytes[i] = uint8_t(i * 37 + 11);
        // i / 2 is the row, so even rows are clear and odd rows full; mixing up rows would show
        // here.
        stripes.bytes[i] = (i / 2) % 2 ? 0xFF : 0x00;
    }
    patterns.push_back(ramp);
    patterns.push_back(stripes);
    // Every pair has a positive set value and a clear value of zero or less, which is what packing
    // needs to tell them apart again.
    const std::pair<int16_t, int16_t> values[] = {{7, 0}, {1, -1}, {9, 0}, {32767, -32768}};
    for (const FillPattern& original : patterns)
        for (auto [set, clear] : values) {
            expand_pattern(original, set, clear);
            FillPattern back = pattern_of(0x3C);
            pack_pattern(back);
            EXPECT_TRUE(same(back, original)) << "set " << set << " clear " << clear << "\n want "
                                              << hex(original) << "\n got  " << hex(back);
        }
}

// ---------------------------------------------------------------- mouse_to_key

struct MouseCase {
    // The key as read and the mouse as read together give one key; x and y are compared with a
    // home position of (100, 100).
    KeyCode key;
    int16_t x, y, buttons;
    KeyCode want;
    const char* what;
};

TEST(MouseToKey, FollowsTheMoveAndClickRules)
{
    // The square from 80 to 120 on both axes, edges included, counts as no move: x = 120 gives
    // nothing and 121 gives Right. Outside it the move replaces the key, except that a purely
    // vertical move joins a Left or Right key into a diagonal. Then exactly one button, 1 or 2,
    // overrides everything with F or E, while 3 leaves the result so far as it is.
    const MouseCase cases[] = {
        {NO_KEY, 121, 100, 0, KEY_RIGHT, "just past the right edge"},
        {NO_KEY, 120, 100, 0, NO_KEY, "on the right edge of the square"},
        {NO_KEY, 100, 80, 0, NO_KEY, "on the top edge of the square"},
        {NO_KEY, 80, 120, 0, NO_KEY, "bottom left corner of the square"},
        {NO_KEY, 79, 100, 0, KEY_LEFT, "left"},
        {NO_KEY, 100, 79, 0, KEY_UP, "up"},
        {NO_KEY, 100, 121, 0, KEY_DOWN, "down"},
        {NO_KEY, 130, 130, 0, KEY_PGDN, "down right"},
        {NO_KEY, 70, 130, 0, KEY_END, "down left"},
        {NO_KEY, 130, 70, 0, KEY_PGUP, "up right"},
        {NO_KEY, 70, 70, 0, KEY_HOME, "up left"},
        {NO_KEY, 100, 100, 1, 'F', "left button"},
        {NO_KEY, 100, 100, 2, 'E', "right button"},
        {'X', 100, 100, 3, 'X', "both buttons keep the key"},
        {'F', 100, 100, 3, 'F', "both buttons keep F as read"},
        {NO_KEY, 130, 100, 3, KEY_RIGHT, "both buttons, the move still counts"},
        {KEY_DOWN, 140, 140, 1, 'F', "a click wins over key and move"},
        {'E', 100, 100, 1, 'F', "a click replaces the key"},
        {KEY_RIGHT, 100, 100, 0, KEY_RIGHT, "at home the key stays"},
        {'F', 130, 100, 0, KEY_RIGHT, "a move replaces the key"},
        {KEY_LEFT, 130, 100, 0, KEY_RIGHT, "a move replaces a contrary arrow"},
        {KEY_RIGHT, 100, 130, 0, KEY_PGDN, "Right with a move down"},
        {KEY_LEFT, 100, 130, 0, KEY_END, "Left with a move down"},
        {KEY_RIGHT, 100, 70, 0, KEY_PGUP, "Right with a move up"},
        {KEY_LEFT, 100, 70, 0, KEY_HOME, "Left with a move up"},
        {KEY_UP, 100, 130, 0, KEY_DOWN, "a vertical arrow is replaced"},
        {KEY_PGUP, 100, 130, 0, KEY_DOWN, "a diagonal is replaced"},
    };
    for (const MouseCase& k : cases)
        EXPECT_EQ(int(mouse_to_key(k.key, k.x, k.y, k.buttons)), int(k.want)) << k.what;
}

// ---------------------------------------------------------------- on screen

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function only returns from that function. This macro
        // passes it on, so SetUp stops and the test body is not run without a screen.
        ASSERT_NO_FATAL_FAILURE(start_graphics());
        // The key queue outlives a test. Keys left by an earlier one, such as the two that the
        // index test never has read, would otherwise be taken as edits here.
        bios_clear_keys();
        mouse_driver_install(true);
        select_fill_pattern(SOLID_PATTERN);

        // The tests count on this order, numbered from 1: pattern 1 has three set cells, pattern 2
        // is all clear and pattern 3 all set.
        load_library({pattern_with({{1, 0}, {5, 9}, {15, 15}}), pattern_of(0), pattern_of(0xFF)});
        for (FillPattern& p : current_fills)
            p = pattern_of(0xFF);

        // The main screen as the editor finds it: both panels and the menu window.
        open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
        draw_current_fills();
        current_block = 0;
        draw_library_block(0);
        // Known values for the two globals that an editing run must leave as they were: tests look
        // for NO_KEY here and for 'Q' as the leave key afterwards.
        last_key = NO_KEY;
        set_leave_key('Q');
    }
    void TearDown() override { close_main_screen(); }

    // Edits with keys pushed beforehand (no host: the keyboard never waits), Esc last.
    void edit_with_keys(int16_t modify, int16_t index, std::initializer_list<uint16_t> words)
    {
        // A failed push returns from this helper before edit_pattern is called, so a run never
        // goes on with part of its keys.
        for (uint16_t w : words)
            ASSERT_TRUE(bios_push_key(w));
        // Esc has to come last, as it ends the edit and keys behind it would stay in the queue.
        ASSERT_TRUE(bios_push_key(K_ESC));
        edit_pattern(modify, index);
    }

    // Edits through the fake host; Esc follows when the steps run out.
    void edit_with_steps(int16_t modify, int16_t index, const std::vector<Step>& steps)
    {
        // The steps are installed before the editor starts reading and removed once it returns.
        // The snapshots taken on the way can still be read after uninstall.
        install(steps);
        edit_pattern(modify, index);
        uninstall();
    }

    // Library numbers start at 1 and the array at 0. The result is a reference into the library,
    // so a test that needs the state before an edit must copy it first.
    const FillPattern& library(int index) { return fill_library.patterns[index - 1]; }
};

// Counts over the 631 by 171 pixels that the editor uses, both ends included; colour 0 is the
// background, so 0 means the band is blank.
int band_pixels_not_background()
{
    int n = 0;
    for (int y = 0; y <= 170; ++y)
        for (int x = 0; x <= 630; ++x)
            if (framebuffer_at(x, y) != 0)
                ++n;
    return n;
}

TEST_F(EditorTest, DrawEditGridDrawsEveryLineAndEveryCell)
{
    // On the blank band the editor draws it on.
    set_color(BACKGROUND_COLOUR);
    fill_box(0, 0, 630, 170);
    const FillPattern p = library(1);
    draw_edit_grid(p);
    // Sixteen cells need seventeen lines. Cells are 15 pixels wide and 7 high from line to line,
    // which puts the last lines at x = 240 and y = 112.
    for (int m = 0; m <= 16; ++m) {
        for (int y = 0; y <= 112; ++y)
            ASSERT_EQ(framebuffer_at(15 * m, y), 7) << "vertical line " << m << " at y " << y;
        for (int x = 0; x <= 240; ++x)
            ASSERT_EQ(framebuffer_at(x, 7 * m), 7) << "horizontal line " << m << " at x " << x;
    }
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            // Reads the bit on its own, without expand_pattern: cell (5, 9) is byte 18 shifted
            // right by 2, which leaves mask 0x04 in the lowest bit.
            const bool set = (p.bytes[2 * r + c / 8] >> (7 - c % 8)) & 1;
            // A set cell is 7 in the grid but colour 9 in the enlarged drawing, so the two checks
            // here use different numbers.
            EXPECT_EQ(pattern_grid.cells[16 * r + c], set ? 7 : 0) << c << "," << r;
            // The inside of a cell without its lines, 14 by 6 pixels. Cell (5, 9) covers x 76 to
            // 89 and y 64 to 69.
            for (int y = 7 * r + 1; y <= 7 * r + 6; ++y)
                for (int x = 15 * c + 1; x <= 15 * c + 14; ++x)
                    ASSERT_EQ(framebuffer_at(x, y), set ? 9 : 0) << "cell " << c << "," << r;
        }
    // The fills stay inside the grid.
    int outside = 0;
    for (int y = 0; y <= 170; ++y)
        for (int x = 0; x <= 630; ++x)
            if ((x > 240 || y > 112) && framebuffer_at(x, y) != 0)
                ++outside;
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(pattern_grid.width, 16);
    EXPECT_EQ(pattern_grid.height, 16);
}

TEST_F(EditorTest, ModifyThenEscKeepsThePatternAndClearsUp)
{
    const FillPattern before = library(1);
    edit_with_keys(1, 1, {});
    EXPECT_TRUE(same(library(1), before)) << hex(library(1));
    EXPECT_EQ(last_key, NO_KEY);
    EXPECT_EQ(window_stack.top, 0); // only the menu window
    EXPECT_EQ(band_pixels_not_background(), 0);
    // set_leave_key returns the key it replaces, so setting 'Q' again is the way to read the
    // current one without changing it.
    EXPECT_EQ(set_leave_key('Q'), 'Q') << "the leave key is put back";
}

TEST_F(EditorTest, AddThenEscLeavesAnAllClearPattern)
{
    // Pattern 2 is clear from SetUp, and Esc alone must keep it so. The first argument is 0 for
    // Add and 1 for Modify; Add does not blank the pattern, as the preview test with pattern 3
    // shows.
    edit_with_keys(0, 2, {});
    EXPECT_TRUE(same(library(2), pattern_of(0)));
    EXPECT_TRUE(same(library(1), pattern_with({{1, 0}, {5, 9}, {15, 15}}))) << "others untouched";
    EXPECT_TRUE(same(library(3), pattern_of(0xFF)));
}

TEST_F(EditorTest, KeysMoveTheCrosshairAndSetPixels)
{
    // The crosshair starts at (0, 0). Right leads to (1, 0), PgDn to (2, 1), Down and Left to (1,
    // 2), End to (0, 3) and Up to (0, 2), with a cell set at each stop but (0, 3). Both cases of
    // the letter work.
    edit_with_keys(0, 2, {K_f, K_RIGHT, K_f, K_PGDN, K_F, K_DOWN, K_LEFT, K_f, K_END, K_UP, K_f});
    EXPECT_TRUE(same(library(2), pattern_with({{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 2}})))
        << hex(library(2));
}

TEST_F(EditorTest, SettingThenClearingLeavesThePatternAsItWas)
{
    struct Case {
        int index;
        uint16_t first, second;
    };
    const Case cases[] = {
        {2, K_f, K_e}, // clear cell: F then E
        {3, K_e, K_f}, // set cell: E then F
        {2, K_F, K_E},
        {3, K_E, K_F},
    };
    for (const Case& k : cases) {
        const FillPattern before = library(k.index);
        // Right and Down put the crosshair on (1, 1), so both letters act on the same cell, mask
        // 0x40 of byte 2. Since each run ends as it began, the cases can reuse patterns 2 and 3.
        edit_with_keys(1, int16_t(k.index), {K_RIGHT, K_DOWN, k.first, k.second});
        EXPECT_TRUE(same(library(k.index), before)) << "pattern " << k.index;
    }
}

TEST_F(EditorTest, EnterAndOtherKeysDoNotLeave)
{
    // Had Enter or x ended the edit, the F keys behind them would not have been read, and (0, 0)
    // or (1, 0) would be missing.
    edit_with_keys(1, 2, {K_ENTER, K_x, K_f, K_ENTER, K_RIGHT, K_f});
    EXPECT_TRUE(same(library(2), pattern_with({{0, 0}, {1, 0}})));
}

TEST_F(EditorTest, MovesStopAtTheEdgesOfTheGrid)
{
    std::vector<Step> steps;
    auto keys = [&](uint16_t word, int times) {
        for (int i = 0; i < times; ++i)
            steps.push_back(key(word));
    };
    // The comma operator runs these calls from left to right, so the steps are queued in the order
    // written. Each axis is limited separately, which is why a diagonal at an edge can still move
    // along the other axis.
    keys(K_HOME, 1), keys(K_UP, 1), keys(K_LEFT, 1), keys(K_PGUP, 1), keys(K_END, 1);
    keys(K_f, 1); // Home, Up, Left at 0,0 stay; PgUp goes right only, End back left: (0, 1)
    // Fifteen of the 18 steps reach the last column and three must do nothing; wrapping round
    // would set a cell in another column.
    keys(K_RIGHT, 18), keys(K_f, 1);                               // (15, 1)
    keys(K_UP, 1), keys(K_DOWN, 3), keys(K_PGDN, 1), keys(K_f, 1); // (15, 3), PgDn: (15, 4)
    keys(K_DOWN, 20), keys(K_f, 1);                                // (15, 15)
    // In the corner PgDn can move on neither axis, so the single Left gives column 14.
    keys(K_PGDN, 1), keys(K_LEFT, 1), keys(K_f, 1);                // (14, 15)
    edit_with_steps(1, 2, steps);
    EXPECT_TRUE(same(library(2), pattern_with({{0, 1}, {15, 1}, {15, 4}, {15, 15}, {14, 15}})))
        << hex(library(2));
}

TEST_F(EditorTest, IndexOutsideTheLibraryDoesNothing)
{
    const std::vector<uint8_t> before = screen();
    // These keys are bait: an edit wrongly begun would take them, so a count of 2 afterwards
    // proves that the call returned before reading.
    ASSERT_TRUE(bios_push_key(K_f));
    ASSERT_TRUE(bios_push_key(K_ESC));
    // The library holds three patterns, so 4 is the first number past its end and 0 the first
    // below its start.
    for (int16_t index : {int16_t(0), int16_t(-1), int16_t(4), int16_t(32767)}) {
        edit_pattern(EDIT_MODIFY, index);
        EXPECT_EQ(bios_keys_waiting(), 2) << "index " << index << " read keys";
        EXPECT_EQ(window_stack.top, 0);
        EXPECT_EQ(std::memcmp(before.data(), framebuffer.pixels, before.size()), 0)
            << "index " << index;
    }
    // With the library empty and its storage released, even number 1 must be refused before the
    // patterns are touched. library() must not be used after this.
    fill_library.count = 0;
    fill_library.patterns.reset();
    edit_pattern(EDIT_MODIFY, 1);
    EXPECT_EQ(bios_keys_waiting(), 2);
}

// The screen mid-edit: grid, cells, preview, crosshair and title window.
TEST_F(EditorTest, ScreenShowsGridPreviewAndCrosshair)
{
    // Pattern 1 has column 1 of row 0 set and column 0 clear.
    edit_with_steps(1, 1,
                    {
                        snap(),                        // 0: on entry, at (0, 0)
                        key(K_RIGHT), snap(),          // 1: at (1, 0)
                        key(K_e), snap(),              // 2: (1, 0) cleared
                        key(K_LEFT), key(K_f), snap(), // 3: (0, 0) set
                    });
    const auto& shots = snapshots;
    // A fatal check, because px below indexes the snapshots without a check of its own.
    ASSERT_EQ(shots.size(), 4u);
    // Pixels are stored one after another, row by row, so a snapshot is indexed with the width of
    // the framebuffer.
    auto px = [&](int shot, int x, int y) {
        return int(shots[shot].pixels[y * framebuffer.width + x]);
    };
    // Only the inside of the preview is counted: its outline lies at x 400 and 500 and y 0 and 50,
    // leaving 99 by 49 pixels.
    auto preview_count = [&](int shot, int colour) {
        int n = 0;
        for (int y = 1; y <= 49; ++y)
            for (int x = 401; x <= 499; ++x)
                n += px(shot, x, y) == colour;
        return n;
    };
    const int preview_area = 99 * 49;

    // On entry: the band cleared, the title window over the menu, 17 columns wide.
    EXPECT_EQ(shots[0].top, 1);
    EXPECT_EQ(shots[0].width, 8 * 17 + 12);
    // The band is blank beside the grid and the preview (the title window reaches
    // into its bottom rows).
    int stray = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x <= 630; ++x) {
            const bool grid = x <= 240 && y <= 112;
            const bool preview = x >= 400 && x <= 500 && y <= 50;
            if (!grid && !preview && px(0, x, y) != 0)
                ++stray;
        }
    EXPECT_EQ(stray, 0) << "the panels are blanked";
    for (auto [x, y] : {std::pair{400, 0}, {500, 50}, {450, 0}, {400, 25}, {500, 10}})
        EXPECT_EQ(px(0, x, y), 9) << "preview outline at " << x << "," << y;
    for (auto [x, y] : {std::pair{15, 50}, {240, 112}, {0, 112}, {127, 35}, {240, 0}})
        EXPECT_EQ(px(0, x, y), 7) << "grid line at " << x << "," << y;
    // This point is off the crosshair even when that stands on cell (1, 0): the centre is then at
    // (22, 4), and (25, 2) lies on neither arm. The later snapshots can so test the cell's colour
    // at the same place.
    EXPECT_EQ(px(0, 25, 2), 9) << "set cell (1, 0)";
    EXPECT_EQ(px(0, 13, 1), 0) << "clear cell (0, 0)";
    EXPECT_EQ(px(0, 7, 4), 14) << "crosshair centre on cell (0, 0)";
    EXPECT_EQ(px(0, 7, 0), 14) << "crosshair arm over the top grid line";
    EXPECT_EQ(px(0, 3, 4), 14);
    EXPECT_EQ(px(0, 11, 4), 14);
    EXPECT_GT(preview_count(0, 7), 0);
    // Foreground and background together fill the area, so no pixel of another colour, such as the
    // outline's 9, has strayed inside.
    EXPECT_EQ(preview_count(0, 7) + preview_count(0, 0), preview_area);

    // The crosshair moved on: what lay beneath it shows again.
    EXPECT_EQ(px(1, 7, 4), 0);
    // The arm had covered the grid line at the top, so the line's own colour 7 has to come back
    // and not the background.
    EXPECT_EQ(px(1, 7, 0), 7);
    EXPECT_EQ(px(1, 22, 4), 14);
    EXPECT_EQ(px(1, 25, 2), 9);

    // E cleared the cell and the preview follows the grid.
    EXPECT_EQ(px(2, 25, 2), 0);
    EXPECT_EQ(px(2, 16, 1), 0);
    EXPECT_EQ(px(2, 22, 4), 14) << "the crosshair is back after the fill";
    EXPECT_GT(preview_count(2, 7), 0) << "(5, 9) and (15, 15) are still set";
    EXPECT_LT(preview_count(2, 7), preview_count(0, 7));

    EXPECT_EQ(px(3, 13, 1), 9);
    // Filling the cell paints over the crosshair's place, so it has to be drawn again on top of
    // the new fill.
    EXPECT_EQ(px(3, 7, 4), 14);
    EXPECT_EQ(px(3, 25, 2), 0);

    // Leaving: the band blank, the title window gone, the edits kept.
    EXPECT_EQ(band_pixels_not_background(), 0);
    EXPECT_EQ(window_stack.top, 0);
    EXPECT_TRUE(same(library(1), pattern_with({{0, 0}, {5, 9}, {15, 15}}))) << hex(library(1));
}

TEST_F(EditorTest, PreviewOfAFullPatternIsAllForeground)
{
    edit_with_steps(0, 3, {snap(), key(K_e), snap()});
    const auto& shots = snapshots;
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].width, 8 * 14 + 12) << "the Add title window is 14 columns wide";
    int full = 0, after = 0;
    for (int y = 1; y <= 49; ++y)
        for (int x = 401; x <= 499; ++x) {
            full += shots[0].pixels[y * framebuffer.width + x] == 7;
            after += shots[1].pixels[y * framebuffer.width + x] == 7;
        }
    EXPECT_EQ(full, 99 * 49);
    // Clearing one cell of 256 must take away some of the foreground but not all of it.
    EXPECT_LT(after, full);
    EXPECT_GT(after, 0);
}

// ---------------------------------------------------------------- the mouse

struct MouseRun {
    // The key and the mouse movement arrive in one reading; key 0 stands for no key, and column
    // and row are where the following F must land.
    uint16_t key;
    int16_t dx, dy;
    int column, row;
    const char* what;
};

TEST_F(EditorTest, MouseMovesStepTheCrosshair)
{
    // From (5, 5), one mouse reading, then F. Horizontally one mickey is one pixel,
    // vertically two.
    const MouseRun cases[] = {
        {0, 21, 0, 6, 5, "(121, 100): right"},
        {0, 20, 0, 5, 5, "(120, 100): nothing"},
        {0, 0, -40, 5, 5, "(100, 80): nothing"},
        {0, 30, 60, 6, 6, "(130, 130): down and right"},
        {0, -30, 60, 4, 6, "(70, 130): down and left"},
        {0, 30, -60, 6, 4, "(130, 70): up and right"},
        {0, -30, -60, 4, 4, "(70, 70): up and left"},
        {0, 0, 60, 5, 6, "(100, 130): down"},
        {K_RIGHT, 0, 60, 6, 6, "Right with a move down: down and right"},
        {K_LEFT, 0, -60, 4, 4, "Left with a move up: up and left"},
        {K_UP, 0, 60, 5, 6, "Up with a move down: down"},
        {K_f, 21, 0, 6, 5, "F with a move right: the F is lost"},
    };
    for (const MouseRun& k : cases) {
        // Edits stay in the library, so without this the cells set by earlier cases would add up.
        fill_library.patterns[1] = pattern_of(0);
        // Each PgDn goes one right and one down, so five lead from (0, 0) to (5, 5), away from all
        // edges.
        std::vector<Step> steps(5, key(K_PGDN));
        Step reading = motion(k.dx, k.dy);
        reading.key = k.key;
        steps.push_back(reading);
        steps.push_back(key(K_f));
        edit_with_steps(1, 2, steps);
        // The one set cell shows where the crosshair went. In the last case an F that still
        // counted would have set (5, 5) as well as (6, 5).
        EXPECT_TRUE(same(library(2), pattern_with({{k.column, k.row}})))
            << k.what << ": " << hex(library(2));
    }
}

TEST_F(EditorTest, MouseIsCentredAfterEachStep)
{
    // Two moves of 21 pixels are two steps, not one move of 42 read twice.
    edit_with_steps(1, 2, {motion(21, 0), motion(21, 0), key(K_f), motion(0, 42), key(K_f)});
    // Each 21 brings x to 121, one past the square, and so one step. The 42 vertical mickeys are
    // 21 pixels and one row. Were the mouse left off centre, the reading with F would become a
    // move and the F be lost.
    EXPECT_TRUE(same(library(2), pattern_with({{2, 0}, {2, 1}}))) << hex(library(2));
}

TEST_F(EditorTest, MouseButtonsSetAndClear)
{
    Step right_and_left = click(1);
    right_and_left.key = K_RIGHT; // the click is taken, the key lost
    edit_with_steps(1, 2,
                    {
                        right_and_left,                  // F at (0, 0)
                        key(K_DOWN), click(1),           // F at (0, 1)
                        key(K_RIGHT), click(3),          // both: nothing at (1, 1)
                        key(K_DOWN), key(K_f), click(2), // (1, 2) set then cleared
                    });
    EXPECT_TRUE(same(library(2), pattern_with({{0, 0}, {0, 1}}))) << hex(library(2));

    edit_with_steps(1, 3, {click(2), key(K_RIGHT), click(3)});
    FillPattern want = pattern_of(0xFF);
    // Only the top bit of byte 0 is gone, cell (0, 0), which the right button cleared; both
    // buttons together left (1, 0) set.
    want.bytes[0] = 0x7F;
    EXPECT_TRUE(same(library(3), want)) << hex(library(3));
}

TEST_F(EditorTest, WorksFromTheKeyboardWithoutAMouse)
{
    mouse_driver_install(false);
    // If the mouse were still read, the movement and click would set (1, 1) and the F would then
    // land on (2, 1).
    edit_with_steps(1, 2, {motion(60, 60), click(1), key(K_RIGHT), key(K_f)});
    mouse_driver_install(true);
    EXPECT_TRUE(same(library(2), pattern_with({{1, 0}}))) << hex(library(2));
}

// Closing the window (or a signal) mid-edit leaves the editor as Esc does, keeping
// the edits, and the main loop's leave key is put back. Run in a child process: the
// request to end lasts for the rest of the run.
TEST_F(EditorTest, RequestToEndLeavesAsEscKeepingEdits)
{
    // In the fast style the child is forked here and goes on with the screen and library of SetUp.
    // Its checks reach the parent only through the exit code. The Down and F after close() must
    // stay unread, or (1, 1) would be set too.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            install({key(K_RIGHT), key(K_f), close(), key(K_DOWN), key(K_f)});
            edit_pattern(EDIT_MODIFY, 2);
            const bool ok = same(library(2), pattern_with({{1, 0}})) && last_key == NO_KEY &&
                            window_stack.top == 0 && set_leave_key('Q') == 'Q';
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
