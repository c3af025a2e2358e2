// Line and number entry: a one-line text editor in a field of the top window, number
// entry that insists on a valid number, a message box, and the string routine they use.
#pragma once
#include "ui/keycodes.h"
#include <cstdint>

// The editor calls show_message only (Add refused); edit_line, enter_number and
// delete_chars are the toolkit's, never called by the editor.
void edit_line(int16_t column, int16_t row, int16_t max_length, char* text, KeyCode& key);
void enter_number(int16_t column, int16_t row, int16_t& value, int16_t maximum, KeyCode& key);
void show_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void delete_chars(char* text, uint16_t position, uint16_t count);
