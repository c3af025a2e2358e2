// The window's shape and time without SDL: window motion as mickeys, the picture's
// place in the window, and the BIOS clock from real time.
#include "machine/hosts/window_shape.h"

#include <cstdint>

uint32_t window_ticks_at(uint64_t milliseconds)
{
    // 1193182 / 65536 ticks a second; split so that the product cannot overflow.
    constexpr uint64_t MS_PER_ROUND = 65536000; // 1193182 ticks in this many ms
    const uint64_t rounds = milliseconds / MS_PER_ROUND;
    const uint64_t rest = milliseconds % MS_PER_ROUND;
    return uint32_t(rounds * 1193182u + rest * 1193182u / MS_PER_ROUND);
}

int16_t window_motion_mickeys(int32_t motion, int32_t picture_width, int32_t& remainder)
{
    const int64_t width = picture_width > 0 ? picture_width : 640;
    if (remainder <= -width || remainder >= width)
        remainder = 0; // carried from another picture size: a fraction no longer
    const int64_t total = int64_t(motion) * 640 + remainder;
    const int64_t mickeys = total / width;
    remainder = int32_t(total % width);
    if (mickeys > INT16_MAX || mickeys < INT16_MIN) {
        remainder = 0;
        return mickeys > 0 ? INT16_MAX : INT16_MIN;
    }
    return int16_t(mickeys);
}

WindowRect window_picture_rect(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return {0, 0, 0, 0};
    int64_t w = width, h = height;
    if (w * 3 > h * 4)
        w = h * 4 / 3; // wider than 4:3: bars left and right
    else
        h = w * 3 / 4; // taller: bars above and below
    return {int32_t((width - w) / 2), int32_t((height - h) / 2), int32_t(w), int32_t(h)};
}
