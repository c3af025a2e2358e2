// The selection field: the current entry of a short list stands highlighted in one
// field of the top window; keys and horizontal mouse movement step through the list
// until a key (or a button) ends the field, which is then left in the normal style.
#include "ui/select_field.h"

#include <cstdint>
#include <cstring>

#include "ui/key_input.h"
#include "ui/mouse.h"
#include "ui/window_text.h"

namespace {

// The mouse is put here before every reading; a movement of 10 pixels either way
// from it is a step.
constexpr int16_t MOUSE_HOME = 10;

// A missing entry is shown as an empty one rather than followed.
const char* entry_text(const char* const* choices, int16_t index)
{
    const char* text = choices[index];
    return text ? text : "";
}

bool is_letter_or_digit(KeyCode k)
{
    return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9');
}

bool ends_field(KeyCode k)
{
    return (k >= KEY_F1 && k <= KEY_ALT_F10) || k == KEY_ENTER || k == KEY_UP || k == KEY_DOWN ||
           k == KEY_ESC;
}

// The first entry after `current` (wrapping round to `current` itself) whose first
// character is the key, or the key's capital; -1 when none.
int16_t search_entry(const char* const* choices, int16_t count, int16_t current, KeyCode k)
{
    const char small = char(k);
    const char capital = char(k - 32);
    for (int16_t step = 1; step <= count; ++step) {
        const int16_t index = int16_t((current + step) % count);
        const char first = entry_text(choices, index)[0];
        if (first != '\0' && (first == small || first == capital))
            return index;
    }
    return -1;
}

} // namespace

int16_t select_field(int16_t column, int16_t row, const char* const* choices, int8_t count,
                     int16_t current, uint8_t flags, KeyCode& key)
{
    key = NO_KEY;
    // Nothing to choose from: the field is left at once, as if cancelled.
    if (count < 1 || choices == nullptr) {
        key = KEY_ESC;
        return 0;
    }
    if (current < 0)
        current = 0;
    if (current >= count)
        current = int16_t(count - 1);

    // Entries are shorter than 128 characters; a longer one is drawn in full but the
    // field's width stops at what a text width can say.
    int16_t field_width = 0;
    for (int16_t i = 0; i < count; ++i) {
        const size_t length = std::strlen(entry_text(choices, i));
        if (length > size_t(field_width))
            field_width = length > INT8_MAX ? INT8_MAX : int16_t(length);
    }
    int16_t number_width = 0;
    if ((flags & SELECT_SHOW_NUMBER) && count > 2)
        number_width = count < 10 ? 2 : 3;
    int16_t total_width = int16_t(field_width + number_width);
    if (total_width > INT8_MAX)
        total_width = INT8_MAX;

    bool redraw = true;
    bool done = false;
    mouse_init();
    while (!done) {
        mouse_move_to(MOUSE_HOME, MOUSE_HOME);
        int16_t x = MOUSE_HOME, y = MOUSE_HOME;

        if (redraw) {
            text_at(column, row, int8_t(field_width), TEXT_STYLE_HIGHLIGHT,
                    entry_text(choices, current));
            if (number_width != 0)
                number_at(int16_t(column + field_width), row, uint8_t(number_width),
                          TEXT_STYLE_HIGHLIGHT, int16_t(current + 1));
            redraw = false;
        }

        KeyCode pass_key = NO_KEY;
        read_key(pass_key, KEY_POLL);
        int16_t buttons = 0;
        mouse_poll(x, y, buttons);

        // Movement away from home overrides a key of the same pass, and only the
        // horizontal counts, as the original does.
        if (x > 19)
            pass_key = KEY_RIGHT;
        else if (x < 1)
            pass_key = KEY_LEFT;

        if (pass_key == KEY_RIGHT || pass_key == ' ') {
            current = int16_t(current + 1 >= count ? 0 : current + 1);
            redraw = true;
            key = pass_key;
        } else if (pass_key == KEY_LEFT) {
            current = int16_t(current - 1 < 0 ? count - 1 : current - 1);
            redraw = true;
            key = pass_key;
        } else if (ends_field(pass_key) || buttons != 0) {
            if (buttons == 2)
                key = KEY_ESC;
            else if (buttons == 1)
                key = KEY_ENTER;
            else
                key = pass_key;
            done = true;
        } else if (is_letter_or_digit(pass_key)) {
            const int16_t hit = search_entry(choices, count, current, pass_key);
            if (hit >= 0) {
                current = hit;
                redraw = true;
            }
            key = pass_key;
        }

        if ((flags & SELECT_RETURN_EACH_KEY) && (pass_key != NO_KEY || buttons != 0) &&
            key != NO_KEY)
            done = true;
    }

    text_at(column, row, int8_t(total_width), TEXT_STYLE_VALUE, entry_text(choices, current));
    return current;
}
