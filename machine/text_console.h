// The text console of text mode: standard output driven with ANSI sequences.
#pragma once

void console_clear();                   // ESC[2J
void console_goto(int column, int row); // ESC[row;columnH, both from 1
void console_write(const char* text);
// While a wait for Enter is on, the end of input counts as Enter (hosts ask this).
void console_begin_enter_wait();
void console_end_enter_wait();
bool console_waiting_for_enter();
