// Text in windows: strings, characters and numbers written at text cells of the top
// window in one of five styles, and the cell-to-pixel arithmetic behind them.
#include "ui/window_text.h"
#include "gfx/kit.h"
#include "ui/window_stack.h"
#include <cstdio>
#include <cstring>
#include <iterator>

char number_buffer[NUMBER_BUFFER_SIZE];

namespace {

struct StyleColours {
    int16_t foreground, background;
};

// Indexed by style; any other style v is drawn in colour v on the window's blue.
constexpr StyleColours STYLE_COLOURS[] = {
    {0, 1},  // no style of its own: colour 0, as any other value
    {12, 1}, // TEXT_STYLE_ERROR: light red
    {6, 1},  // TEXT_STYLE_TITLE: brown
    {3, 1},  // TEXT_STYLE_PLAIN: cyan
    {7, 1},  // TEXT_STYLE_VALUE: light grey
    {1, 15}, // TEXT_STYLE_HIGHLIGHT: blue on a white bar
};

StyleColours style_colours(uint8_t style)
{
    if (style < std::size(STYLE_COLOURS))
        return STYLE_COLOURS[style];
    return {style, WINDOW_FILL_COLOUR};
}

// Cells far outside the window give coordinates beyond 16 bits; holding them at the
// edge of the range keeps them off the screen instead of wrapping onto it.
int16_t clamp_16_bits(int32_t v)
{
    if (v < INT16_MIN)
        return INT16_MIN;
    if (v > INT16_MAX)
        return INT16_MAX;
    return static_cast<int16_t>(v);
}

void window_origin(int32_t& x, int32_t& y)
{
    x = 0;
    y = 0;
    if (window_stack.top >= 0) {
        const WindowRecord& w = window_stack.windows[window_stack.top];
        x = w.x1;
        y = w.y1;
    }
}

} // namespace

void cell_to_pixel(int16_t& column, int16_t& row)
{
    int32_t x, y;
    window_origin(x, y);
    const int32_t px = x + int32_t{CELL_WIDTH} * column;
    const int32_t py = y + int32_t{ROW_HEIGHT} * row;
    column = clamp_16_bits(px);
    row = clamp_16_bits(py);
}

void move_to_cell(int16_t column, int16_t row)
{
    cell_to_pixel(column, row);
    move_text_to(column, row);
    move_to(column, row);
}

void text_at(int16_t column, int16_t row, int8_t width, uint8_t style, const char* text)
{
    set_text_style(1, 1, 0, 1);
    const StyleColours colours = style_colours(style);
    set_text_color(colours.foreground, colours.background);
    if (column >= 0) {
        // A blank one pixel left of the cell, then overwritten from the cell on,
        // leaves the background in the pixel column before the first character.
        move_to_cell(column, row);
        move_text_by(-1, 0);
        draw_text(" ");
        move_to_cell(column, row);
    }
    draw_text(text);
    // Blanks after the text clear what a longer value left in the field.
    const size_t length = std::strlen(text);
    for (int n = length > INT8_MAX ? INT8_MAX : static_cast<int>(length); n < width; ++n)
        draw_text(" ");
}

void char_at(int16_t column, int16_t row, uint8_t width, uint8_t style, char c)
{
    const char text[2] = {c, '\0'};
    text_at(column, row, static_cast<int8_t>(width), style, text);
}

void number_at(int16_t column, int16_t row, uint8_t width, uint8_t style, int16_t value)
{
    std::snprintf(number_buffer, sizeof number_buffer, "%d", static_cast<int>(value));
    text_at(column, row, static_cast<int8_t>(width), style, number_buffer);
}

void fill_cells(int16_t first_column, int16_t first_row, int16_t last_column, int16_t last_row,
                int16_t colour)
{
    int32_t x, y;
    window_origin(x, y);
    const int32_t left = x + int32_t{CELL_WIDTH} * first_column;
    const int32_t top = y + int32_t{ROW_HEIGHT} * first_row - 9;
    const int32_t right = x + int32_t{CELL_WIDTH} * last_column;
    const int32_t bottom = y + int32_t{ROW_HEIGHT} * last_row;
    set_color(colour);
    fill_box(clamp_16_bits(left), clamp_16_bits(top), clamp_16_bits(right), clamp_16_bits(bottom));
}
