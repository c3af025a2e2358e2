// The mouse driver: INT 33h functions 0 to 15 over the host's motion and buttons.
// The driver keeps its own position from mickeys and the mickey ratio, clamped to
// the ranges set, and press and release counters for the left and right buttons.
#pragma once
#include <cstdint>

struct MouseRegisters {
    int16_t ax, bx, cx, dx, es;
};

// The software interrupt: function number in in.ax, results in out.
void mouse_interrupt(const MouseRegisters& in, MouseRegisters& out);

// Whether a driver answers at all (TALVO_MOUSE=none installs none). Set at start-up.
void mouse_driver_install(bool present);

// Host side.
void mouse_driver_motion(int16_t mickeys_x, int16_t mickeys_y);
void mouse_driver_button(int button, bool down); // 0 left, 1 right
// Whether a host should grab the pointer (the program has reset the driver).
bool mouse_driver_in_use();
