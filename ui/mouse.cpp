// The mouse, reached through the driver interrupt (33h): one operation per driver
// function 0-15, then the operations the program uses on top of them, and the two
// display adapter tests through the video BIOS.
#include "ui/mouse.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/state_reset.h"
#include "machine/video_bios.h"

int16_t mouse_present = 0;

namespace {

// Every driver call goes through these two register blocks, as the interrupt did.
MouseRegisters mouse_in{};
MouseRegisters mouse_out{};

// Each reading operation owns its record; the next call of it overwrites it.
MouseDriverInfo reset_info{};
MouseButtonInfo state_info{};
MouseButtonInfo press_info{};
MouseButtonInfo release_info{};
MouseMotion motion_info{};

void call_driver(int16_t function)
{
    mouse_in.ax = function;
    mouse_interrupt(mouse_in, mouse_out);
}

} // namespace

MouseDriverInfo* mouse_reset()
{
    call_driver(0);
    reset_info.status = mouse_out.ax;
    reset_info.button_count = mouse_out.bx;
    return &reset_info;
}

void mouse_show_cursor()
{
    call_driver(1);
}

void mouse_hide_cursor()
{
    call_driver(2);
}

MouseButtonInfo* mouse_read_state()
{
    call_driver(3);
    state_info.buttons = mouse_out.bx; // count is not part of this answer
    state_info.x = mouse_out.cx;
    state_info.y = mouse_out.dx;
    return &state_info;
}

void mouse_set_position(int16_t x, int16_t y)
{
    mouse_in.cx = x;
    mouse_in.dx = y;
    call_driver(4);
}

// Functions 5 and 6 answer alike: button state, count since the last call, position.
static MouseButtonInfo* read_button_counts(int16_t function, int16_t button, MouseButtonInfo& info)
{
    mouse_in.bx = button;
    call_driver(function);
    info.buttons = mouse_out.ax;
    info.count = mouse_out.bx;
    info.x = mouse_out.cx;
    info.y = mouse_out.dx;
    return &info;
}

MouseButtonInfo* mouse_read_press(int16_t button)
{
    return read_button_counts(5, button, press_info);
}

MouseButtonInfo* mouse_read_release(int16_t button)
{
    return read_button_counts(6, button, release_info);
}

void mouse_set_x_range(int16_t minimum, int16_t maximum)
{
    mouse_in.cx = minimum;
    mouse_in.dx = maximum;
    call_driver(7);
}

void mouse_set_y_range(int16_t minimum, int16_t maximum)
{
    mouse_in.cx = minimum;
    mouse_in.dx = maximum;
    call_driver(8);
}

void mouse_set_graphics_cursor(int16_t hot_x, int16_t hot_y, int16_t mask_segment,
                               int16_t mask_offset)
{
    mouse_in.bx = hot_x;
    mouse_in.cx = hot_y;
    mouse_in.es = mask_segment;
    mouse_in.dx = mask_offset;
    call_driver(9);
}

void mouse_set_text_cursor(int16_t kind, int16_t screen_mask, int16_t cursor_mask)
{
    mouse_in.bx = kind;
    mouse_in.cx = screen_mask;
    mouse_in.dx = cursor_mask;
    call_driver(10);
}

MouseMotion* mouse_read_motion()
{
    call_driver(11);
    motion_info.horizontal = mouse_out.cx;
    motion_info.vertical = mouse_out.dx;
    return &motion_info;
}

void mouse_set_event_handler(int16_t event_mask, int16_t handler_segment, int16_t handler_offset)
{
    mouse_in.cx = event_mask;
    mouse_in.es = handler_segment;
    mouse_in.dx = handler_offset;
    call_driver(12);
}

void mouse_light_pen_on()
{
    call_driver(13);
}

void mouse_light_pen_off()
{
    call_driver(14);
}

void mouse_set_mickey_ratio(int16_t horizontal, int16_t vertical)
{
    mouse_in.cx = horizontal;
    mouse_in.dx = vertical;
    call_driver(15);
}

void mouse_init()
{
    mouse_present = 0;
    if (mouse_reset()->status == 0)
        return;
    mouse_present = 1;
    // x runs to 640, one past the last pixel column; callers read only movement
    // away from a home position, so the edge never matters.
    mouse_set_x_range(0, 640);
    mouse_set_y_range(0, 199);
    mouse_set_mickey_ratio(8, 16);
}

void mouse_poll(int16_t& x, int16_t& y, int16_t& buttons)
{
    buttons = 0;
    if (mouse_present != 1)
        return;

    bool down[2] = {false, false};
    bool clicked[2] = {false, false};
    // A held button keeps this loop asking for its release; the driver lets the
    // host deliver input meanwhile.
    do {
        for (int16_t button = 0; button < 2; ++button) {
            if (!down[button]) {
                down[button] = mouse_read_press(button)->count > 0;
            } else {
                // Only a button still held keeps the loop waiting: when a second
                // click's release was counted before its press was seen, no release
                // is left to come, and waiting for one would never end.
                const MouseButtonInfo* release = mouse_read_release(button);
                down[button] = release->count <= 0 && (release->buttons & (1 << button)) != 0;
            }
            if (down[button])
                clicked[button] = true;
        }
    } while (down[0] || down[1]);

    // A run that is ending lets go of the buttons (the driver releases them): that
    // release is never a click, so a held button cannot answer Yes or set a cell.
    if (machine_close_requested())
        clicked[0] = clicked[1] = false;
    buttons = static_cast<int16_t>((clicked[0] ? 1 : 0) + (clicked[1] ? 2 : 0));
    const MouseButtonInfo* state = mouse_read_state();
    x = state->x;
    y = state->y;
}

void mouse_move_to(int16_t x, int16_t y)
{
    if (mouse_present == 1)
        mouse_set_position(x, y);
}

void mouse_show()
{
    if (mouse_present == 1)
        mouse_show_cursor();
}

void mouse_hide()
{
    if (mouse_present == 1)
        mouse_hide_cursor();
}

uint8_t vga_present()
{
    VideoRegisters in{}, out{};
    in.ax = 0x0F00; // current video mode, in AL
    video_interrupt(in, out);
    if ((out.ax & 0xFF) == 7)
        return 0; // monochrome text: no colour adapter
    in = {};
    in.ax = 0x1A00; // display combination; only a VGA answers with AL = 1Ah
    video_interrupt(in, out);
    return (out.ax & 0xFF) == 0x1A ? 1 : 0;
}

int16_t ega_has_256k()
{
    VideoRegisters in{}, out{};
    in.ax = 0x1200;
    in.bx = 0x0010; // adapter information; BL comes back as the memory size
    video_interrupt(in, out);
    return (out.bx & 0xFF) == 3 ? 1 : 0;
}

namespace {
void reset_mouse()
{
    mouse_present = 0;
}
const StateReset registration{StateLayer::ui, reset_mouse};
} // namespace
