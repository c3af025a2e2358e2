// The mouse, reached through the driver interrupt: one operation per driver
// function 0-15, and the operations the program uses on top of them.
#pragma once
#include <cstdint>

struct MouseDriverInfo {
    int16_t status, button_count;
};
struct MouseButtonInfo {
    int16_t buttons, count, x, y;
};
struct MouseMotion {
    int16_t horizontal, vertical;
};

extern int16_t mouse_present;

MouseDriverInfo* mouse_reset();
void mouse_show_cursor();
void mouse_hide_cursor();
MouseButtonInfo* mouse_read_state();
void mouse_set_position(int16_t x, int16_t y);
MouseButtonInfo* mouse_read_press(int16_t button);
MouseButtonInfo* mouse_read_release(int16_t button);
void mouse_set_x_range(int16_t minimum, int16_t maximum);
void mouse_set_y_range(int16_t minimum, int16_t maximum);
void mouse_set_graphics_cursor(int16_t hot_x, int16_t hot_y, int16_t mask_segment,
                               int16_t mask_offset);
void mouse_set_text_cursor(int16_t kind, int16_t screen_mask, int16_t cursor_mask);
MouseMotion* mouse_read_motion();
void mouse_set_event_handler(int16_t event_mask, int16_t handler_segment, int16_t handler_offset);
void mouse_light_pen_on();
void mouse_light_pen_off();
void mouse_set_mickey_ratio(int16_t horizontal, int16_t vertical);

void mouse_init();
void mouse_poll(int16_t& x, int16_t& y, int16_t& buttons);
void mouse_move_to(int16_t x, int16_t y);
void mouse_show();
void mouse_hide();

// Display adapter tests through the video BIOS (not called by the program).
uint8_t vga_present();
int16_t ega_has_256k();
