// The mouse, reached through the driver interrupt: one operation per driver
// function 0-15, and the operations the program uses on top of them. The editor
// calls mouse_init, mouse_poll and mouse_move_to; the rest is the toolkit's, kept
// whole, and each entry the editor never reaches says so.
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

// Driver functions, by number. The editor reaches these through the operations below:
MouseDriverInfo* mouse_reset();                                    // 0
MouseButtonInfo* mouse_read_state();                               // 3
void mouse_set_position(int16_t x, int16_t y);                     // 4
MouseButtonInfo* mouse_read_press(int16_t button);                 // 5
MouseButtonInfo* mouse_read_release(int16_t button);               // 6
void mouse_set_x_range(int16_t minimum, int16_t maximum);          // 7
void mouse_set_y_range(int16_t minimum, int16_t maximum);          // 8
void mouse_set_mickey_ratio(int16_t horizontal, int16_t vertical); // 15
// ...and never reaches these:
void mouse_show_cursor(); // 1
void mouse_hide_cursor(); // 2
void mouse_set_graphics_cursor(int16_t hot_x, int16_t hot_y, int16_t mask_segment,
                               int16_t mask_offset);                                // 9
void mouse_set_text_cursor(int16_t kind, int16_t screen_mask, int16_t cursor_mask); // 10
MouseMotion* mouse_read_motion();                                                   // 11
void mouse_set_event_handler(int16_t event_mask, int16_t handler_segment,
                             int16_t handler_offset); // 12
void mouse_light_pen_on();                            // 13
void mouse_light_pen_off();                           // 14

void mouse_init();
void mouse_poll(int16_t& x, int16_t& y, int16_t& buttons);
void mouse_move_to(int16_t x, int16_t y);
void mouse_show(); // never called by the editor: it shows no mouse cursor
void mouse_hide(); // never called by the editor

// Display adapter tests through the video BIOS; never called by the editor.
uint8_t vga_present();
int16_t ega_has_256k();
