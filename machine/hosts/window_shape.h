// The window's shape and time without SDL: where the picture goes in the window and
// how each of its pixels falls there, the window's first and smallest sizes, the
// pointer's motion as mickeys, and the BIOS clock from real time.
#pragma once
#include <cstdint>

struct WindowRect {
    int32_t x, y, w, h;
};

// The largest 4:3 rectangle inside a window of width x height, centred.
WindowRect window_picture_rect(int32_t width, int32_t height);

// How a framebuffer of fb_width x fb_height is shown in a window of width x height.
// With `sharp`, by the largest whole multiple (scale_x across, scale_y down) whose
// shape is within 5 % of 4:3 and which fills at least two thirds of the exact 4:3
// rectangle, so that every picture pixel is the same block of window pixels;
// otherwise (or without `sharp`) the exact 4:3 rectangle, each window pixel taking
// the framebuffer pixels it covers in proportion (window_scale_axis), scale 0.
struct WindowPicture {
    WindowRect rect;
    int32_t scale_x, scale_y;
};
WindowPicture window_picture(int32_t width, int32_t height, int32_t fb_width, int32_t fb_height,
                             bool sharp);

// One window pixel of a scaled axis: the framebuffer pixel it starts in and the share
// (in 256ths) of the next one it also covers. A window pixel covers a framebuffer
// pixel boundary only where the scale is not whole, so each framebuffer pixel is a
// run of whole window pixels with at most one blended pixel at each edge, and every
// one covers the same on-screen span (to_count / from_count window pixels).
struct WindowSpan {
    int32_t from;
    uint16_t next_share; // 0..255
};
// Fills `out[0 .. to_count)` for `from_count` framebuffer pixels drawn `to_count`
// window pixels long. Smaller than the framebuffer (to_count < from_count), nearest
// pixels.
void window_scale_axis(int32_t from_count, int32_t to_count, WindowSpan* out);

// The desktop's scale factor in percent (100 for none): GDK_SCALE when it is a whole
// number from 1 to 8, else the X resources' Xft.dpi against 96 dpi (`dpi` 0 when
// none is set), from 100 % to 800 %.
int32_t window_desktop_scale(const char* gdk_scale, int32_t dpi);
// Xft.dpi in the X resources (the text of the RESOURCE_MANAGER property); 0 when
// none is set or it does not read as a number.
int32_t window_resources_dpi(const char* resources);

struct WindowSize {
    int32_t w, h;
};
// The smallest window: the 640 x 480 picture at one window pixel a pixel across,
// times the desktop's scale, but no larger than the work area.
WindowSize window_minimum_size(int32_t scale_percent, int32_t area_w, int32_t area_h);
// A first run's window in a work area of area_w x area_h: the largest whole-multiple
// picture within 95 % of it, else the exact 4:3 picture within 90 % of it, never
// under the minimum size.
WindowSize window_first_size(int32_t area_w, int32_t area_h, int32_t fb_width, int32_t fb_height,
                             int32_t scale_percent);

// The pointer's travel. The pattern editor, the one screen that moves by the mouse on
// both axes, steps a cell (15 x 7 picture pixels) once the driver has gone 21 of its
// pixels from home: 21 mickeys across and 42 down at the mickey ratio it sets. So that
// a cell takes as much pointer travel as it is large on the screen, on both axes, a
// window pixel across gives 21 mickeys per 15 picture pixels' width, and down 42 per
// 7 picture pixels' height.
constexpr int32_t MICKEYS_PER_CELL_ACROSS = 21, CELL_PIXELS_ACROSS = 15;
constexpr int32_t MICKEYS_PER_CELL_DOWN = 42, CELL_PIXELS_DOWN = 7;

// Pointer motion of `motion` window pixels on one axis as mickeys, at `mickeys` a
// `pixels` window pixels. `remainder` carries the part of a mickey not yet given, so
// slow motion adds up and nothing is lost by rounding. Clamped to 16 bits.
int16_t window_motion_mickeys(int32_t motion, int64_t mickeys, int64_t pixels, int32_t& remainder);

// BIOS clock ticks (1193182 / 65536 = 18.2065 a second) after `milliseconds`, and the
// first millisecond at which the count reaches `tick` (counted without wrapping).
uint32_t window_ticks_at(uint64_t milliseconds);
uint64_t window_tick_due(uint64_t tick);
