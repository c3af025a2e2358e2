// The text console of text mode: the stand-in PC's text screen of 80 x 25 cells and
// its keyboard, standard input, which a host reads while no window takes the keys.
// The screen shows where the host says: on the terminal (standard output, driven
// with ANSI sequences when it is a terminal, as plain lines otherwise), or drawn into
// the framebuffer as a VGA draws text mode (8 x 16 glyphs, 640 x 400), for a host
// that presents the framebuffer (a window).
#pragma once
#include <cstdint>

#include "machine/host.h"

constexpr int CONSOLE_COLUMNS = 80;
constexpr int CONSOLE_ROWS = 25;
constexpr int CONSOLE_GLYPH_HEIGHT = 16;
constexpr uint8_t CONSOLE_COLOUR = 7; // light grey on black, as text mode starts

enum class ConsoleScreen : uint8_t {
    terminal,    // standard output
    framebuffer, // the framebuffer, in text mode (framebuffer.text)
};
// Where the text screen shows from now on (the machine, as the host in use says).
void console_set_screen(ConsoleScreen screen);
ConsoleScreen console_screen();

void console_clear();                   // the screen blank, the cursor home (ESC[2J)
void console_goto(int column, int row); // both from 1 (ESC[row;columnH)
void console_write(const char* text);   // PC characters at the cursor, which moves on
// The character at a cell (columns and rows from 1), as the screen holds it.
uint8_t console_char_at(int column, int row);
// The framebuffer could not be shown after all (no display for the window): the text
// screen goes to the terminal from now on, what it holds written there first.
void console_show_on_terminal();

// While a wait for Enter is on, the end of input counts as Enter (hosts ask this), and
// a terminal on standard input does not echo what is typed.
void console_begin_enter_wait();
void console_end_enter_wait();
bool console_waiting_for_enter();

// Keys typed on the console's standard input as key words (a line end is Enter),
// waiting as `wait` asks but never for ever: a key wait looks for a close request at
// least every 100 ms, a poll waits 10 ms at most. When standard input ends, a wait
// for Enter is answered and any other wait ends the run as closing the window would.
void console_pump(HostWait wait);
// Forgets that standard input ended (a host's start).
void console_input_reset();
// The screen blank, the cursor home, nothing shown in the framebuffer, the terminal
// told apart afresh (a fresh run's state).
void console_reset();
