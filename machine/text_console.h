// The text console of text mode: standard output driven with ANSI sequences, and its
// keyboard, standard input, which a host reads while no window takes the keys.
#pragma once
#include "machine/host.h"

void console_clear();                   // ESC[2J
void console_goto(int column, int row); // ESC[row;columnH, both from 1
void console_write(const char* text);
// While a wait for Enter is on, the end of input counts as Enter (hosts ask this).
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
