// The pattern editor: one library pattern enlarged into a 16 x 16 grid of cells with
// a live preview beside it. A crosshair marks the cell being edited; the keyboard and
// the mouse (used as a relative device from its home at 100, 100) move it a cell at a
// time and set or clear the pixel under it. Leaving always keeps the edits.
#include "app/pattern_editor.h"

#include "app/fill_display.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "ui/key_input.h"
#include "ui/mouse.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

// The mouse is put here after every step; a reading further than 20 pixels away on
// either axis is a step in that direction.
constexpr int16_t MOUSE_HOME = 100;
constexpr int16_t MOUSE_NEAR_LOW = 80;
constexpr int16_t MOUSE_NEAR_HIGH = 120;

// The cell under the crosshair and its centre in pixels, kept in step.
int16_t cursor_column = 0;
int16_t cursor_row = 0;
int16_t cursor_x = 7;
int16_t cursor_y = 4;

bool mouse_near_home(int16_t x, int16_t y)
{
    return x >= MOUSE_NEAR_LOW && x <= MOUSE_NEAR_HIGH && y >= MOUSE_NEAR_LOW &&
           y <= MOUSE_NEAR_HIGH;
}

void fill_preview()
{
    define_fill_pattern(USER_PATTERN, pattern_grid);
    select_fill_pattern(USER_PATTERN);
    fill_box(401, 1, 499, 49);
}

// Moves the crosshair by the components of a movement key, each as far as the grid
// allows, and shows it again even when it did not move.
void step_cursor(KeyCode key)
{
    const bool right = key == KEY_RIGHT || key == KEY_PGUP || key == KEY_PGDN;
    const bool left = key == KEY_LEFT || key == KEY_HOME || key == KEY_END;
    const bool up = key == KEY_UP || key == KEY_HOME || key == KEY_PGUP;
    const bool down = key == KEY_DOWN || key == KEY_END || key == KEY_PGDN;
    if (right && cursor_column < 15) {
        cursor_column += 1;
        cursor_x += 15;
    }
    if (left && cursor_column > 0) {
        cursor_column -= 1;
        cursor_x -= 15;
    }
    if (up && cursor_row > 0) {
        cursor_row -= 1;
        cursor_y -= 7;
    }
    if (down && cursor_row < 15) {
        cursor_row += 1;
        cursor_y += 7;
    }
    move_crosshair(cursor_x, cursor_y);
}

bool is_movement_key(KeyCode key)
{
    switch (key) {
    case KEY_RIGHT:
    case KEY_LEFT:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_HOME:
    case KEY_PGUP:
    case KEY_END:
    case KEY_PGDN:
        return true;
    default:
        return false;
    }
}

// Sets (F) or clears (E) the pixel under the crosshair: the cell on screen, the
// grid, and the preview drawn from the grid. The crosshair is hidden while the cell
// is filled so that the fill starts from the cell's own colour.
// Setting a set cell still writes it and refills the preview, as the original does.
void paint_cell(int16_t screen_colour, int16_t cell_value)
{
    hide_crosshair();
    move_to(cursor_x, cursor_y);
    select_fill_pattern(SOLID_PATTERN);
    flood_fill(screen_colour);
    pattern_grid.cells[16 * cursor_row + cursor_column] = cell_value;
    move_crosshair(cursor_x, cursor_y);
    fill_preview();
}

// One pass of the editing loop: the keyboard once without waiting, the mouse once.
void editing_pass()
{
    read_key(last_key, KEY_POLL);
    last_key = key_upper(last_key);
    int16_t x = MOUSE_HOME;
    int16_t y = MOUSE_HOME;
    int16_t buttons = 0;
    mouse_poll(x, y, buttons);
    last_key = mouse_to_key(last_key, x, y, buttons);
    if (buttons != 1 && buttons != 2 && !mouse_near_home(x, y))
        mouse_move_to(MOUSE_HOME, MOUSE_HOME);

    if (is_movement_key(last_key))
        step_cursor(last_key);
    else if (last_key == 'F')
        paint_cell(HIGHLIGHT_COLOUR, FOREGROUND_COLOUR);
    else if (last_key == 'E')
        paint_cell(BACKGROUND_COLOUR, BACKGROUND_COLOUR);
}

} // namespace

KeyCode mouse_to_key(KeyCode key, int16_t x, int16_t y, int16_t buttons)
{
    // A click wins over a key of the same pass, which is lost, as the original does.
    if (buttons == 1)
        return 'F';
    if (buttons == 2)
        return 'E';
    if (mouse_near_home(x, y))
        return key;
    if (x > MOUSE_NEAR_HIGH)
        key = KEY_RIGHT;
    else if (x < MOUSE_NEAR_LOW)
        key = KEY_LEFT;
    if (y > MOUSE_NEAR_HIGH)
        key = key == KEY_RIGHT ? KEY_PGDN : key == KEY_LEFT ? KEY_END : KEY_DOWN;
    else if (y < MOUSE_NEAR_LOW)
        key = key == KEY_RIGHT ? KEY_PGUP : key == KEY_LEFT ? KEY_HOME : KEY_UP;
    return key;
}

void pack_pattern(FillPattern& pattern)
{
    for (uint8_t& b : pattern.bytes)
        b = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (pattern_grid.cells[16 * r + c] > 0)
                pattern.bytes[2 * r + c / 8] |= uint8_t(0x80 >> (c % 8));
}

void draw_edit_grid(const FillPattern& pattern)
{
    set_color(FOREGROUND_COLOUR);
    // Two families of nested outlines anchored at opposite corners; together they
    // draw each of the 17 vertical and 17 horizontal grid lines over its full length.
    for (int16_t k = 1; k <= 15; ++k)
        draw_box(0, 0, int16_t(15 * k), int16_t(7 * k));
    for (int16_t k = 0; k <= 15; ++k)
        draw_box(240, 112, int16_t(15 * k), int16_t(7 * k));
    expand_pattern(pattern, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
    // The solid pattern is in force here; the grid lines bound each fill to its cell.
    for (int16_t r = 0; r < 16; ++r)
        for (int16_t c = 0; c < 16; ++c) {
            move_to(int16_t(7 + 15 * c), int16_t(4 + 7 * r));
            flood_fill(pattern_grid.cells[16 * r + c] > 0 ? HIGHLIGHT_COLOUR : BACKGROUND_COLOUR);
        }
}

void edit_pattern(int16_t mode, int16_t index)
{
    const bool modify = mode != EDIT_ADD;
    // The editor works on a pattern that is in the library, in place.
    if (index < 1 || index > fill_library.count || !fill_library.patterns)
        return;
    FillPattern& pattern = fill_library.patterns[index - 1];

    set_color(BACKGROUND_COLOUR);
    fill_box(0, 0, 630, 170);
    open_window(PLACE_CASCADE, 0, 0, modify ? 17 : 14, 1, 1);
    text_at(1, 1, 0, TEXT_STYLE_TITLE, modify ? "MODIFY" : "ADD");
    text_at(modify ? 8 : 5, 1, 0, TEXT_STYLE_PLAIN, "Fill Erase");
    set_color(HIGHLIGHT_COLOUR);
    draw_box(400, 0, 500, 50);
    draw_edit_grid(pattern);
    fill_preview();
    select_fill_pattern(SOLID_PATTERN);
    define_crosshair(4, 4, 14);
    cursor_column = 0;
    cursor_row = 0;
    cursor_x = 7;
    cursor_y = 4;
    move_crosshair(cursor_x, cursor_y);
    mouse_init();
    mouse_move_to(MOUSE_HOME, MOUSE_HOME);

    // A run asked to end leaves the editor as Esc does, keeping the edits.
    const KeyCode outer = set_leave_key(KEY_ESC);
    do
        editing_pass();
    while (last_key != KEY_ESC);
    set_leave_key(outer);

    hide_crosshair();
    close_window(1);
    pack_pattern(pattern);
    select_fill_pattern(SOLID_PATTERN);
    set_color(BACKGROUND_COLOUR);
    fill_box(0, 0, 630, 170);
    last_key = NO_KEY;
}
