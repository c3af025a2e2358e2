// The text console of text mode: the 80 x 25 cells of the text screen, shown on the
// terminal (ANSI sequences on a terminal, plain lines elsewhere, each write flushed at
// once so that the message stands while the program waits) or drawn into the
// framebuffer; and standard input as its keyboard. Every wait on it sleeps in poll(2).
#include "machine/text_console.h"

#include "machine/bios_keyboard.h"
#include "machine/font8x16.h"
#include "machine/framebuffer.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/pc_keyboard.h"
#include "machine/state_reset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int KEY_WAIT_MS = 100;     // longest sleep before looking for a close request
constexpr int POLL_WAIT_MS = 10;     // a polling loop's sleep when nothing is pending
constexpr int CURSOR_FIRST_ROW = 14; // the underline cursor's rows in its cell

bool stdin_ended = false;

ConsoleScreen screen = ConsoleScreen::terminal;
uint8_t cells[CONSOLE_ROWS][CONSOLE_COLUMNS];
int cursor_column = 0, cursor_row = 0; // from 0
int terminal_kind = -1;                // standard output: 1 a terminal, 0 not, -1 not yet told
bool line_open = false;                // plain output: a line begun and not ended

// The terminal's settings while a wait for Enter keeps it from echoing.
bool echo_off = false;
struct termios saved_terminal;

bool on_terminal()
{
    if (terminal_kind < 0)
        terminal_kind = isatty(STDOUT_FILENO) ? 1 : 0;
    return terminal_kind == 1;
}

// Plain output: the line begun is ended before the cursor moves elsewhere.
void end_plain_line()
{
    if (line_open)
        std::fputc('\n', stdout);
    line_open = false;
}

// The text screen as a VGA draws text mode: 8 x 16 glyphs, light grey on black, the
// cursor an underline in its cell. Out of graphics only: graphics own the picture.
void draw_text_screen()
{
    if (screen != ConsoleScreen::framebuffer || framebuffer.graphics)
        return;
    framebuffer.width = CONSOLE_COLUMNS * 8;
    framebuffer.height = CONSOLE_ROWS * CONSOLE_GLYPH_HEIGHT;
    framebuffer.text = true;
    for (int row = 0; row < CONSOLE_ROWS; ++row)
        for (int column = 0; column < CONSOLE_COLUMNS; ++column) {
            const uint8_t* glyph = font8x16[cells[row][column]];
            const bool cursor = row == cursor_row && column == cursor_column;
            for (int y = 0; y < CONSOLE_GLYPH_HEIGHT; ++y) {
                const uint8_t bits = cursor && y >= CURSOR_FIRST_ROW ? 0xFF : glyph[y];
                uint8_t* pixel = &framebuffer_at(column * 8, row * CONSOLE_GLYPH_HEIGHT + y);
                for (int x = 0; x < 8; ++x)
                    pixel[x] = (bits & (0x80 >> x)) ? CONSOLE_COLOUR : 0;
            }
        }
    framebuffer_mark_all();
}

// Reads what standard input has, waiting up to `timeout_ms`, as key words.
void read_standard_input(int timeout_ms)
{
    if (stdin_ended) {
        // No keyboard is coming: a wait for Enter is answered, any other wait ends
        // the run as closing the window would.
        if (!bios_input_ended())
            machine_request_close();
        return;
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;
    unsigned char buffer[256];
    const ssize_t n =
        r > 0 && !(p.revents & POLLNVAL) ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        stdin_ended = true;
        read_standard_input(0);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = buffer[i];
        const uint16_t word = c == '\n' ? BIOS_ENTER_WORD : pc_char_word(c, 0);
        if (word)
            bios_type_key(word);
    }
}

} // namespace

void console_set_screen(ConsoleScreen where)
{
    screen = where;
}

ConsoleScreen console_screen()
{
    return screen;
}

void console_clear()
{
    std::memset(cells, ' ', sizeof cells);
    cursor_column = cursor_row = 0;
    if (screen == ConsoleScreen::framebuffer) {
        draw_text_screen();
        return;
    }
    if (on_terminal())
        std::fputs("\x1b[2J", stdout);
    else
        end_plain_line();
    std::fflush(stdout);
}

void console_goto(int column, int row)
{
    cursor_column = column < 1 ? 0 : column > CONSOLE_COLUMNS ? CONSOLE_COLUMNS - 1 : column - 1;
    cursor_row = row < 1 ? 0 : row > CONSOLE_ROWS ? CONSOLE_ROWS - 1 : row - 1;
    if (screen == ConsoleScreen::framebuffer) {
        draw_text_screen();
        return;
    }
    if (on_terminal())
        std::printf("\x1b[%d;%dH", row, column);
    else
        end_plain_line();
    std::fflush(stdout);
}

void console_write(const char* text)
{
    if (text == nullptr)
        return;
    // The screen's cells, as the BIOS writes them: on to the next row at the edge,
    // and no further than the last cell.
    for (const char* c = text; *c; ++c) {
        cells[cursor_row][cursor_column] = static_cast<uint8_t>(*c);
        if (cursor_column + 1 < CONSOLE_COLUMNS)
            ++cursor_column;
        else if (cursor_row + 1 < CONSOLE_ROWS) {
            cursor_column = 0;
            ++cursor_row;
        }
    }
    if (screen == ConsoleScreen::framebuffer) {
        draw_text_screen();
        return;
    }
    std::fputs(text, stdout);
    line_open = line_open || *text != '\0';
    std::fflush(stdout);
}

void console_show_on_terminal()
{
    screen = ConsoleScreen::terminal;
    framebuffer.text = false;
    // Each row that holds something, where it stands on a terminal, trimmed as a
    // plain line elsewhere.
    if (on_terminal())
        std::fputs("\x1b[2J", stdout);
    for (int row = 0; row < CONSOLE_ROWS; ++row) {
        int first = 0, last = CONSOLE_COLUMNS - 1;
        while (first <= last && (cells[row][first] == ' ' || cells[row][first] == 0))
            ++first;
        while (last >= first && (cells[row][last] == ' ' || cells[row][last] == 0))
            --last;
        if (first > last)
            continue;
        if (on_terminal())
            std::printf("\x1b[%d;%dH", row + 1, first + 1);
        else
            end_plain_line();
        std::fwrite(&cells[row][first], 1, size_t(last - first + 1), stdout);
        line_open = true;
    }
    std::fflush(stdout);
}

uint8_t console_char_at(int column, int row)
{
    if (column < 1 || column > CONSOLE_COLUMNS || row < 1 || row > CONSOLE_ROWS)
        return ' ';
    return cells[row - 1][column - 1];
}

void console_begin_enter_wait()
{
    bios_set_enter_wait(true);
    // What is typed while the message waits is not shown over it.
    struct termios quiet;
    if (!echo_off && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
        quiet = saved_terminal;
        quiet.c_lflag &= tcflag_t(~(ECHO | ECHONL));
        echo_off = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
}

void console_end_enter_wait()
{
    bios_set_enter_wait(false);
    if (echo_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_off = false;
}

bool console_waiting_for_enter()
{
    return bios_enter_wait();
}

void console_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    switch (wait) {
    case HostWait::key:
        while (bios_keys_waiting() == 0 && !machine_close_requested()) {
            read_standard_input(KEY_WAIT_MS);
            bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
        }
        break;
    case HostWait::poll:
        read_standard_input(POLL_WAIT_MS);
        break;
    case HostWait::mouse_release:
        // No window, no mouse: nothing is held.
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        break;
    }
}

void console_input_reset()
{
    stdin_ended = false;
}

void console_reset()
{
    console_end_enter_wait();
    std::memset(cells, ' ', sizeof cells);
    cursor_column = cursor_row = 0;
    framebuffer.text = false;
    terminal_kind = -1;
    line_open = false;
}

namespace {
const StateReset registration{StateLayer::machine, console_reset};
} // namespace
