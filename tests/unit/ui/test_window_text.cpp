// Tests of text in windows: where text lands in pixels, its colours in each style,
// the margin blank and the padding blanks, continuing text, numbers, cell blocks
// and the cell arithmetic.
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

struct Box {
    int x1, y1, x2, y2;
};

// Bounding box of the pixels of `colour` inside `area`; x1 > x2 when there are none.
Box ink_box(uint8_t colour, const Box& area)
{
    Box b{area.x2 + 1, area.y2 + 1, area.x1 - 1, area.y1 - 1};
    for (int y = area.y1; y <= area.y2; ++y)
        for (int x = area.x1; x <= area.x2; ++x)
            if (framebuffer_at(x, y) == colour) {
                b.x1 = std::min(b.x1, x);
                b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x);
                b.y2 = std::max(b.y2, y);
            }
    return b;
}

std::set<int> colours_in(const Box& area)
{
    std::set<int> found;
    for (int y = area.y1; y <= area.y2; ++y)
        for (int x = area.x1; x <= area.x2; ++x)
            found.insert(framebuffer_at(x, y));
    return found;
}

bool all_of_colour(const Box& area, uint8_t colour)
{
    return colours_in(area) == std::set<int>{colour};
}

// The cell whose text position (lower-left pixel) is (x, y).
Box cell_at(int x, int y)
{
    return {x, y - 7, x + 7, y};
}

// The main menu window of a 640 x 200 screen: x1 = 8, y1 = 172.
class WindowTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_device(VGA_DEV_PATH);
        init_graphics(5);
        int16_t function = 0, error = 0;
        inquire_error(function, error);
        ASSERT_EQ(error, 0) << "kit function " << function;
        ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 1), 1);
        ASSERT_EQ(window_stack.windows[0].x1, 8);
        ASSERT_EQ(window_stack.windows[0].y1, 172);
    }
    void TearDown() override
    {
        while (window_stack.top >= 0)
            close_window(0);
    }
};

TEST_F(WindowTextTest, TitleStartsAtTheFirstCell)
{
    text_at(1, 1, 0, TEXT_STYLE_TITLE, "FILL EDITOR");
    const Box band{9, 173, 251, 193};
    const Box ink = ink_box(6, band);
    // Brown glyphs on blue in the eleven cells from (16, 182), rows 175 to 182.
    EXPECT_GE(ink.x1, 16);
    EXPECT_GE(ink.y1, 175);
    EXPECT_LE(ink.x2, 16 + 11 * 8 - 1);
    EXPECT_LE(ink.y2, 182);
    const Box f_ink = ink_box(6, cell_at(16, 182));
    EXPECT_EQ(f_ink.x1, 16) << "the F's stem is the cell's left column";
    EXPECT_EQ(f_ink.y1, 175) << "the F's top bar is the cell's top row";
    EXPECT_EQ(colours_in({15, 175, 16 + 11 * 8 - 1, 182}), (std::set<int>{1, 6}));
}

TEST_F(WindowTextTest, SecondRowThirteenthColumnStartsAt112_192)
{
    text_at(13, 2, 0, TEXT_STYLE_PLAIN, "Copy Res Quit");
    const Box ink = ink_box(3, {9, 173, 251, 193});
    EXPECT_EQ(ink.x1, 112);
    EXPECT_EQ(ink.y1, 185);
    EXPECT_LE(ink.x2, 112 + 13 * 8 - 1);
    EXPECT_LE(ink.y2, 192);
    EXPECT_EQ(ink_box(3, cell_at(112, 192)).x1, 112);
}

struct PaddingCase {
    int8_t width;
    const char* text;
    int blanks;
};

void PrintTo(const PaddingCase& c, std::ostream* os)
{
    *os << "width " << int(c.width) << ", \"" << c.text << "\": " << c.blanks << " blanks";
}

std::string padding_name(const ::testing::TestParamInfo<PaddingCase>& info)
{
    const int width = info.param.width;
    return (width < 0 ? "Width_minus" + std::to_string(-width) : "Width" + std::to_string(width)) +
           "_Text" + std::to_string(std::strlen(info.param.text));
}

class TextPadding : public WindowTextTest, public ::testing::WithParamInterface<PaddingCase> {};

// The highlight style draws on white, so the cells written, blanks included, show.
TEST_P(TextPadding, BlanksFollowUpToTheWidth)
{
    const PaddingCase c = GetParam();
    text_at(1, 1, c.width, TEXT_STYLE_HIGHLIGHT, c.text);
    const int text_end = 16 + 8 * static_cast<int>(std::strlen(c.text)) - 1;
    const int bar_end = text_end + 8 * c.blanks;
    // The margin blank: the pixel column left of the cell is background too.
    EXPECT_TRUE(all_of_colour({15, 175, 15, 182}, 15));
    EXPECT_EQ(framebuffer_at(14, 178), WINDOW_FILL_COLOUR);
    if (text_end >= 16) {
        EXPECT_EQ(colours_in({16, 175, text_end, 182}), (std::set<int>{1, 15}));
    }
    if (bar_end > text_end) {
        EXPECT_TRUE(all_of_colour({text_end + 1, 175, bar_end, 182}, 15));
    }
    EXPECT_TRUE(all_of_colour({bar_end + 1, 175, bar_end + 8, 182}, WINDOW_FILL_COLOUR));
    EXPECT_TRUE(all_of_colour({15, 174, 120, 174}, WINDOW_FILL_COLOUR))
        << "nothing above the cells";
    EXPECT_TRUE(all_of_colour({15, 183, 120, 183}, WINDOW_FILL_COLOUR))
        << "nothing below the cells";
}

INSTANTIATE_TEST_SUITE_P(Widths, TextPadding,
                         ::testing::Values(PaddingCase{10, "abc", 7}, // seven blanks after the text
                                           PaddingCase{2, "abc", 0}, // narrower than the text: none
                                           PaddingCase{3, "abc", 0}, PaddingCase{0, "abc", 0},
                                           PaddingCase{-5, "abc", 0},
                                           PaddingCase{3, "", 3}), // blanks alone
                         padding_name);

TEST_F(WindowTextTest, NegativeColumnContinuesWithoutMarginOrMove)
{
    text_at(1, 1, 0, TEXT_STYLE_TITLE, "ab");
    text_at(-1, 2, 0, TEXT_STYLE_HIGHLIGHT, "cd");
    // "cd" follows "ab" on row 1, from x 32; row 2 is untouched.
    EXPECT_EQ(colours_in({32, 175, 47, 182}), (std::set<int>{1, 15}));
    EXPECT_TRUE(all_of_colour({48, 175, 60, 182}, WINDOW_FILL_COLOUR));
    EXPECT_FALSE(colours_in({16, 175, 31, 182}).count(15)) << "no margin blank over the b";
    EXPECT_TRUE(all_of_colour({9, 184, 251, 193}, WINDOW_FILL_COLOUR));
}

struct StyleCase {
    uint8_t style;
    int foreground, background;
};

void PrintTo(const StyleCase& c, std::ostream* os)
{
    *os << "style " << int(c.style) << ": colour " << c.foreground << " on " << c.background;
}

class TextStyles : public WindowTextTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(TextStyles, DrawInTheirColours)
{
    const StyleCase c = GetParam();
    text_at(1, 1, 0, c.style, "H");
    EXPECT_EQ(colours_in(cell_at(16, 182)), (std::set<int>{c.foreground, c.background}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextStyles,
    ::testing::Values(StyleCase{TEXT_STYLE_ERROR, 12, 1}, StyleCase{TEXT_STYLE_TITLE, 6, 1},
                      StyleCase{TEXT_STYLE_PLAIN, 3, 1}, StyleCase{TEXT_STYLE_VALUE, 7, 1},
                      StyleCase{TEXT_STYLE_HIGHLIGHT, 1, 15}, StyleCase{0, 0, 1},
                      StyleCase{9, 9, 1}, StyleCase{15, 15, 1}),
    [](const ::testing::TestParamInfo<StyleCase>& info) {
        return "Style" + std::to_string(info.param.style);
    });

TEST_F(WindowTextTest, NumbersInDecimal)
{
    const struct {
        int16_t value;
        const char* text;
    } cases[] = {{-5, "-5"}, {0, "0"}, {42, "42"}, {-32768, "-32768"}, {32767, "32767"}};
    for (const auto& c : cases) {
        number_at(1, 1, 0, TEXT_STYLE_VALUE, c.value);
        EXPECT_STREQ(number_buffer, c.text);
    }
    // "-5" fills two cells.
    text_at(1, 1, 8, TEXT_STYLE_VALUE, ""); // clear the field
    number_at(1, 1, 0, TEXT_STYLE_HIGHLIGHT, -5);
    EXPECT_EQ(colours_in({15, 175, 31, 182}), (std::set<int>{1, 15}));
    EXPECT_TRUE(all_of_colour({32, 175, 40, 182}, WINDOW_FILL_COLOUR));
}

TEST_F(WindowTextTest, CharacterIsOneCharacterText)
{
    char_at(2, 1, 3, TEXT_STYLE_HIGHLIGHT, 'x');
    EXPECT_EQ(colours_in({23, 175, 24 + 3 * 8 - 1, 182}), (std::set<int>{1, 15}));
    EXPECT_TRUE(all_of_colour({24 + 8, 175, 24 + 3 * 8 - 1, 182}, 15)) << "two blanks after it";
    EXPECT_TRUE(all_of_colour({24 + 3 * 8, 175, 24 + 4 * 8, 182}, WINDOW_FILL_COLOUR));
}

TEST_F(WindowTextTest, AByteWidthOver127PadsNothing)
{
    // text_at takes a signed byte: 200 reads as -56, and no blank follows the character.
    char_at(2, 1, 200, TEXT_STYLE_HIGHLIGHT, 'x');
    EXPECT_EQ(colours_in({24, 175, 31, 182}), (std::set<int>{1, 15}));
    EXPECT_TRUE(all_of_colour({32, 175, 251, 182}, WINDOW_FILL_COLOUR));
    number_at(1, 2, 130, TEXT_STYLE_HIGHLIGHT, 7);
    EXPECT_TRUE(all_of_colour({24, 185, 251, 192}, WINDOW_FILL_COLOUR));
}

TEST_F(WindowTextTest, CellsToPixels)
{
    int16_t x = 3, y = 2;
    cell_to_pixel(x, y);
    EXPECT_EQ(x, 8 + 24);
    EXPECT_EQ(y, 172 + 20);
    close_window(1);
    x = 3, y = 2;
    cell_to_pixel(x, y);
    EXPECT_EQ(x, 24) << "no window: the screen's corner is the origin";
    EXPECT_EQ(y, 20);
    x = 5000, y = -5000; // beyond 16 bits: held at the edge, never wrapped onto the screen
    cell_to_pixel(x, y);
    EXPECT_EQ(x, INT16_MAX);
    EXPECT_EQ(y, INT16_MIN);
}

TEST_F(WindowTextTest, MoveToCellMovesTextAndGraphicsPositions)
{
    move_to_cell(2, 1);
    set_text_color(1, 15);
    draw_text("a");
    EXPECT_EQ(colours_in({24, 175, 31, 182}), (std::set<int>{1, 15}));
    // The graphics position is the flood fill's seed: from cell (20, 2), in the
    // window's blue interior, the fill repaints that interior.
    move_to_cell(20, 2);
    select_fill_pattern(KIT_SOLID_FILL);
    flood_fill(4);
    EXPECT_EQ(framebuffer_at(8 + 160, 172 + 20), 4);
    EXPECT_EQ(framebuffer_at(100, 180), 4) << "the whole blue interior";
    EXPECT_EQ(framebuffer_at(8, 172), ACTIVE_FRAME_COLOUR);
}

TEST_F(WindowTextTest, FillCellsCoversWholeRowBands)
{
    fill_cells(1, 1, 2, 2, 4);
    // Left pixel of column 1 to left pixel of column 2; top of row 1's band to
    // the bottom of row 2's.
    EXPECT_TRUE(all_of_colour({16, 173, 24, 192}, 4));
    EXPECT_TRUE(all_of_colour({15, 173, 15, 192}, WINDOW_FILL_COLOUR));
    EXPECT_TRUE(all_of_colour({25, 173, 25, 192}, WINDOW_FILL_COLOUR));
    EXPECT_TRUE(all_of_colour({16, 193, 24, 193}, WINDOW_FILL_COLOUR));
    EXPECT_TRUE(all_of_colour({16, 172, 24, 172}, ACTIVE_FRAME_COLOUR));
}

} // namespace
