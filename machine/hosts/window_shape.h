// The window's shape and time without SDL: window motion as mickeys, the picture's
// place in the window, and the BIOS clock from real time.
#pragma once
#include <cstdint>

// Window motion in window pixels on one axis as mickeys: the mouse counts the same
// hand distance in mickeys on both axes, and crossing the picture's width (drawn
// `picture_width` window pixels wide) is 640 mickeys, as many as the picture has
// pixels across. `remainder` carries the part of a mickey not yet given, so slow
// motion adds up and nothing is lost by rounding. Clamped to 16 bits.
int16_t window_motion_mickeys(int32_t motion, int32_t picture_width, int32_t& remainder);

// The largest 4:3 rectangle inside a window of width x height, centred.
struct WindowRect {
    int32_t x, y, w, h;
};
WindowRect window_picture_rect(int32_t width, int32_t height);

// BIOS clock ticks (1193182 / 65536 = 18.2065 a second) after `milliseconds`.
uint32_t window_ticks_at(uint64_t milliseconds);

// The picture of a framebuffer `fb_width` x `fb_height` inside a window of width x
// height, centred: with `sharp`, the largest whole-multiple scale (sx across, sy
// down) whose shape is within 5 % of 4:3, so that every picture pixel has the same
// size; else, or when none fits, the largest 4:3 rectangle (window_picture_rect).
WindowRect window_sharp_picture_rect(int32_t width, int32_t height, int32_t fb_width,
                                     int32_t fb_height, bool sharp);
