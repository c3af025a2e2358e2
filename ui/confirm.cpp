// The confirmation prompt: a yes-or-no question in a small pop-up window, answered
// through a selection field over "No" and "Yes".
#include "ui/confirm.h"

#include <cstring>

#include "ui/key_input.h"
#include "ui/mouse.h"
#include "ui/select_field.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

const char* const ANSWERS[2] = {"No", "Yes"};

// Longest prompt whose window width still fits a 16-bit count of columns.
constexpr size_t MAX_PROMPT_LENGTH = INT16_MAX - 4;

} // namespace

uint8_t confirm(const char* prompt)
{
    if (prompt == nullptr)
        prompt = "";
    const size_t length = std::strlen(prompt);
    if (length > MAX_PROMPT_LENGTH)
        return 0;

    // The field moves the mouse to its own home; it is put back where it was.
    int16_t x = 0, y = 0, buttons = 0;
    mouse_poll(x, y, buttons);

    if (!open_window(PLACE_CASCADE, 0, 0, int16_t(length + 4), 1, 1))
        return 0;
    text_at(1, 1, 0, TEXT_STYLE_PLAIN, prompt);

    // A run asked to end answers no: 'N' picks "No" in the field and ends the prompt.
    const KeyCode previous_leave_key = set_leave_key('N');
    int16_t chosen = 1;
    KeyCode key = NO_KEY;
    do {
        chosen =
            select_field(int16_t(length + 2), 1, ANSWERS, 2, chosen, SELECT_RETURN_EACH_KEY, key);
        key = key_upper(key);
    } while (key != KEY_ENTER && key != 'Y' && key != 'N');
    set_leave_key(previous_leave_key);

    close_window(1);
    mouse_move_to(x, y);
    return uint8_t(chosen);
}
