// Text in windows: strings, characters and numbers at text cells of the top window,
// in one of five styles.
#pragma once
#include <cstdint>

constexpr uint8_t TEXT_STYLE_ERROR = 1;
constexpr uint8_t TEXT_STYLE_TITLE = 2;
constexpr uint8_t TEXT_STYLE_PLAIN = 3;
constexpr uint8_t TEXT_STYLE_VALUE = 4;
constexpr uint8_t TEXT_STYLE_HIGHLIGHT = 5;

constexpr int NUMBER_BUFFER_SIZE = 60;
extern char number_buffer[NUMBER_BUFFER_SIZE];

void text_at(int16_t column, int16_t row, int8_t width, uint8_t style, const char* text);
// Never called by the editor:
void char_at(int16_t column, int16_t row, uint8_t width, uint8_t style, char c);
// Reached only through select_field with SELECT_SHOW_NUMBER, which the editor never asks for.
void number_at(int16_t column, int16_t row, uint8_t width, uint8_t style, int16_t value);
// Never called by the editor:
void fill_cells(int16_t first_column, int16_t first_row, int16_t last_column, int16_t last_row,
                int16_t colour);
void cell_to_pixel(int16_t& column, int16_t& row);
void move_to_cell(int16_t column, int16_t row);
