// The text console of text mode: standard output driven with ANSI sequences, each
// write flushed at once so that the message stands while the program waits.
#include "machine/text_console.h"

#include <cstdio>

namespace {
bool enter_wait = false;
}

void console_clear()
{
    std::fputs("\x1b[2J", stdout);
    std::fflush(stdout);
}

void console_goto(int column, int row)
{
    std::printf("\x1b[%d;%dH", row, column);
    std::fflush(stdout);
}

void console_write(const char* text)
{
    if (text)
        std::fputs(text, stdout);
    std::fflush(stdout);
}

void console_begin_enter_wait()
{
    enter_wait = true;
}
void console_end_enter_wait()
{
    enter_wait = false;
}
bool console_waiting_for_enter()
{
    return enter_wait;
}
