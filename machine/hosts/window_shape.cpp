// The window's shape and time without SDL: where the picture goes in the window and
// how each of its pixels falls there, the window's first and smallest sizes, the
// pointer's motion as mickeys, and the BIOS clock from real time.
#include "machine/hosts/window_shape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// 1193182 / 65536 ticks a second: 1193182 ticks in this many milliseconds. Split so
// that no product can overflow.
constexpr uint64_t TICKS_A_ROUND = 1193182;
constexpr uint64_t MS_A_ROUND = 65536000;

constexpr int32_t PICTURE_WIDTH = 640; // the 4:3 picture at one window pixel a pixel across
constexpr int32_t PICTURE_HEIGHT = 480;

WindowRect centred(int32_t width, int32_t height, int64_t w, int64_t h)
{
    return {int32_t((width - w) / 2), int32_t((height - h) / 2), int32_t(w), int32_t(h)};
}

} // namespace

uint32_t window_ticks_at(uint64_t milliseconds)
{
    const uint64_t rounds = milliseconds / MS_A_ROUND;
    const uint64_t rest = milliseconds % MS_A_ROUND;
    return uint32_t(rounds * TICKS_A_ROUND + rest * TICKS_A_ROUND / MS_A_ROUND);
}

uint64_t window_tick_due(uint64_t tick)
{
    const uint64_t rounds = tick / TICKS_A_ROUND;
    const uint64_t rest = tick % TICKS_A_ROUND;
    return rounds * MS_A_ROUND + (rest * MS_A_ROUND + TICKS_A_ROUND - 1) / TICKS_A_ROUND;
}

int16_t window_motion_mickeys(int32_t motion, int64_t mickeys, int64_t pixels, int32_t& remainder)
{
    if (mickeys <= 0 || pixels <= 0)
        mickeys = pixels = 1; // no picture yet: one for one
    if (remainder <= -pixels || remainder >= pixels)
        remainder = 0; // carried from another picture size: a fraction no longer
    const int64_t total = int64_t(motion) * mickeys + remainder;
    const int64_t given = total / pixels;
    remainder = int32_t(total % pixels);
    if (given > INT16_MAX || given < INT16_MIN) {
        remainder = 0;
        return given > 0 ? INT16_MAX : INT16_MIN;
    }
    return int16_t(given);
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
    return centred(width, height, w, h);
}

WindowPicture window_picture(int32_t width, int32_t height, int32_t fb_width, int32_t fb_height,
                             bool sharp)
{
    const WindowRect exact = window_picture_rect(width, height);
    if (!sharp || fb_width <= 0 || fb_height <= 0)
        return {exact, 0, 0};
    int64_t best_x = 0, best_y = 0;
    for (int64_t sx = 1; sx * fb_width <= width; ++sx)
        for (int64_t sy = 1; sy * fb_height <= height; ++sy) {
            const int64_t w = sx * fb_width, h = sy * fb_height;
            // |(w / h) / (4 / 3) - 1| <= 5 %, in integers: |3w - 4h| * 20 <= 4h
            const int64_t off = 3 * w - 4 * h;
            if (std::abs(off) * 20 <= 4 * h && w * h > best_x * fb_width * best_y * fb_height) {
                best_x = sx;
                best_y = sy;
            }
        }
    // A whole multiple much smaller than the room (640 x 350 at 3 x 4 on a 4K screen)
    // would waste the screen: the exact 4:3 is as even, within its blended edges.
    const int64_t w = best_x * fb_width, h = best_y * fb_height;
    if (best_x == 0 || w * h * 3 < int64_t(exact.w) * exact.h * 2)
        return {exact, 0, 0};
    return {centred(width, height, w, h), int32_t(best_x), int32_t(best_y)};
}

void window_scale_axis(int32_t from_count, int32_t to_count, WindowSpan* out)
{
    if (from_count <= 0 || to_count <= 0)
        return;
    const int64_t f = from_count, t = to_count;
    for (int64_t x = 0; x < t; ++x) {
        // Window pixel x covers [x f / t, (x + 1) f / t) of the framebuffer's axis.
        const int64_t from = x * f / t;
        int64_t share = 0;
        const int64_t past = (x + 1) * f - (from + 1) * t; // beyond the boundary, in 1/t
        if (t >= f && past > 0)
            share = std::min<int64_t>(255, (past * 256 + f / 2) / f);
        out[x] = {int32_t(std::min(from, f - 1)), uint16_t(share)};
    }
}

int32_t window_desktop_scale(const char* gdk_scale, int32_t dpi)
{
    if (gdk_scale && *gdk_scale) {
        char* end = nullptr;
        const long v = std::strtol(gdk_scale, &end, 10);
        if (*end == '\0' && v >= 1 && v <= 8)
            return int32_t(v * 100);
    }
    if (dpi <= 0)
        return 100;
    return std::clamp<int32_t>((dpi * 100 + 48) / 96, 100, 800);
}

int32_t window_resources_dpi(const char* resources)
{
    if (!resources)
        return 0;
    constexpr const char* NAME = "Xft.dpi:";
    for (const char* line = resources; *line;) {
        if (std::strncmp(line, NAME, std::strlen(NAME)) == 0) {
            char* end = nullptr;
            const double v = std::strtod(line + std::strlen(NAME), &end);
            return end != line + std::strlen(NAME) && v >= 1 && v <= 2000 ? int32_t(v + 0.5) : 0;
        }
        const char* next = std::strchr(line, '\n');
        if (!next)
            break;
        line = next + 1;
    }
    return 0;
}

WindowSize window_minimum_size(int32_t scale_percent, int32_t area_w, int32_t area_h)
{
    const int32_t scale = std::clamp<int32_t>(scale_percent, 100, 800);
    WindowSize s{PICTURE_WIDTH * scale / 100, PICTURE_HEIGHT * scale / 100};
    if (area_w > 0 && area_h > 0) {
        s.w = std::min(s.w, area_w);
        s.h = std::min(s.h, area_h);
    }
    return s;
}

WindowSize window_first_size(int32_t area_w, int32_t area_h, int32_t fb_width, int32_t fb_height,
                             int32_t scale_percent)
{
    const WindowPicture sharp =
        window_picture(area_w * 95 / 100, area_h * 95 / 100, fb_width, fb_height, true);
    WindowRect r =
        sharp.scale_x > 0 ? sharp.rect : window_picture_rect(area_w * 90 / 100, area_h * 90 / 100);
    const WindowSize least = window_minimum_size(scale_percent, area_w, area_h);
    return {std::max(r.w, least.w), std::max(r.h, least.h)};
}
