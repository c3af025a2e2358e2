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

WindowRect window_sharp_picture_rect(int32_t width, int32_t height, int32_t fb_width,
                                     int32_t fb_height, bool sharp)
{
    if (!sharp || fb_width <= 0 || fb_height <= 0 || width < fb_width || height < fb_height)
        return window_picture_rect(width, height);
    int64_t best_w = 0, best_h = 0;
    for (int64_t sx = 1; sx * fb_width <= width; ++sx)
        for (int64_t sy = 1; sy * fb_height <= height; ++sy) {
            const int64_t w = sx * fb_width, h = sy * fb_height;
            // |(w / h) / (4 / 3) - 1| <= 5 %, in integers: |3w - 4h| * 20 <= 4h
            const int64_t off = 3 * w - 4 * h;
            if ((off < 0 ? -off : off) * 20 <= 4 * h && w * h > best_w * best_h) {
                best_w = w;
                best_h = h;
            }
        }
    if (best_w == 0)
        return window_picture_rect(width, height);
    return {int32_t((width - best_w) / 2), int32_t((height - best_h) / 2), int32_t(best_w),
            int32_t(best_h)};
}
