// The Copy command: a frame on the Current Fills panel picks the fill that the
// current library pattern replaces. The only way the Current Fills change.
#include "app/copy_fill.h"

#include <cstring>

#include "app/fill_display.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

// The frame two pixels outside swatch copy_selection of the Current Fills panel.
void draw_selection_frame(int16_t colour)
{
    set_color(colour);
    draw_box(int16_t(8 + 41 * copy_selection), 18, int16_t(47 + 41 * copy_selection), 42);
}

bool ends_copy(KeyCode key)
{
    return key == KEY_ENTER || key == KEY_ESC || key == KEY_ALT_F8 || key == KEY_F8;
}

} // namespace

void copy_to_current_fills(int16_t index)
{
    // Without a current library pattern there is nothing to copy.
    if (index < 1 || index > fill_library.count || !fill_library.patterns)
        return;
    // Kept within the row whatever it held, so the frame and the copy stay on a fill.
    if (copy_selection < 0 || copy_selection > CURRENT_FILL_COUNT - 1)
        copy_selection = 0;

    open_window(PLACE_CASCADE, 0, 0, 29, 1, 1);
    text_at(1, 1, 0, TEXT_STYLE_TITLE, "COPY");
    text_at(7, 1, 0, TEXT_STYLE_PLAIN, "Select fill to replace");
    draw_selection_frame(HIGHLIGHT_COLOUR);

    // A run asked to end leaves the prompt as Esc does.
    const KeyCode outer = set_leave_key(KEY_ESC);
    do {
        read_key(last_key, KEY_WAIT);
        last_key = key_upper(last_key);
        if (last_key == KEY_RIGHT || last_key == KEY_LEFT) {
            // Erased and drawn again even at either end of the row, as the original does.
            draw_selection_frame(BACKGROUND_COLOUR);
            if (last_key == KEY_RIGHT && copy_selection < CURRENT_FILL_COUNT - 1)
                copy_selection += 1;
            if (last_key == KEY_LEFT && copy_selection > 0)
                copy_selection -= 1;
            draw_selection_frame(HIGHLIGHT_COLOUR);
        }
    } while (!ends_copy(last_key));
    set_leave_key(outer);

    draw_selection_frame(BACKGROUND_COLOUR);
    close_window(1);
    if (last_key == KEY_ENTER || last_key == KEY_F8) {
        std::memcpy(&current_fills[copy_selection], &fill_library.patterns[index - 1],
                    sizeof(FillPattern));
        draw_current_fills();
    }
}
