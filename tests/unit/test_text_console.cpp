// The text console's screen: the cells the BIOS would hold, drawn into the framebuffer
// as a VGA draws text mode (8 x 16 glyphs, light grey on black, an underline cursor)
// for a host that presents the framebuffer, and nothing drawn over graphics; on a
// standard output that is no terminal, plain lines.
#include "machine/text_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "machine/font8x16.h"
#include "machine/framebuffer.h"

namespace {

class TextConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        framebuffer.graphics = false;
        console_set_screen(ConsoleScreen::framebuffer);
    }
    void TearDown() override
    {
        console_set_screen(ConsoleScreen::terminal);
        console_reset();
    }
};

// Whether the cell shows `c` (its glyph in colour 7 on 0), with the cursor's underline
// when `cursor`.
bool cell_shows(int column, int row, uint8_t c, bool cursor = false)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (cursor && y >= 14) || (font8x16[c][y] & (0x80 >> x));
            if (framebuffer_at((column - 1) * 8 + x, (row - 1) * 16 + y) != (on ? 7 : 0))
                return false;
        }
    return true;
}

TEST_F(TextConsole, DrawsTheScreenIntoTheFramebufferAsTextMode)
{
    console_clear();
    console_goto(3, 12);
    console_write("Bad");
    EXPECT_TRUE(framebuffer.text);
    EXPECT_EQ(framebuffer.width, 640);
    EXPECT_EQ(framebuffer.height, 400);
    EXPECT_EQ(console_char_at(3, 12), 'B');
    EXPECT_EQ(console_char_at(5, 12), 'd');
    EXPECT_TRUE(cell_shows(3, 12, 'B'));
    EXPECT_TRUE(cell_shows(5, 12, 'd'));
    EXPECT_TRUE(cell_shows(6, 12, ' ', true)) << "the cursor after the text";
    EXPECT_TRUE(cell_shows(1, 1, ' '));
    EXPECT_TRUE(cell_shows(80, 25, ' '));
    EXPECT_NE(font8x16['B'][8], 0) << "the glyphs are there";
}

TEST_F(TextConsole, WritesOnToTheNextRowAndStopsAtTheLastCell)
{
    console_clear();
    console_goto(79, 1);
    console_write("abc");
    EXPECT_EQ(console_char_at(79, 1), 'a');
    EXPECT_EQ(console_char_at(80, 1), 'b');
    EXPECT_EQ(console_char_at(1, 2), 'c');
    console_goto(80, 25);
    console_write("xyz");
    EXPECT_EQ(console_char_at(80, 25), 'z');
    console_goto(0, 99); // outside: the nearest cell
    console_write("q");
    EXPECT_EQ(console_char_at(1, 25), 'q');
    console_clear();
    EXPECT_EQ(console_char_at(79, 1), ' ');
}

TEST_F(TextConsole, DrawsNothingOverGraphics)
{
    framebuffer.graphics = true;
    framebuffer.pixels[0] = 9;
    console_clear();
    console_write("X");
    EXPECT_EQ(framebuffer.pixels[0], 9);
    EXPECT_FALSE(framebuffer.text);
    EXPECT_EQ(console_char_at(1, 1), 'X') << "the cells are kept all the same";
    framebuffer.graphics = false;
}

// Standard output is a pipe: the message as a plain line, no escape codes.
TEST_F(TextConsole, OnANonTerminalWritesPlainLines)
{
    console_set_screen(ConsoleScreen::terminal);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    console_reset(); // tells the terminal apart afresh
    console_clear();
    console_goto(16, 12);
    console_write("Message");
    console_write("..... (Press return)");
    console_clear();
    console_goto(1, 1);
    console_write("next");
    console_clear();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipe_fds[1]);
    char buffer[256] = {};
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
    close(pipe_fds[0]);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "Message..... (Press return)\nnext\n");
}

} // namespace
