// The window's picture: the framebuffer into the window's surface (no renderer, so
// no GL and none of its threads), only the rectangle the kit marked, scaled by the
// window's rule (window_shape.h): a whole multiple where one fits, else the exact 4:3
// with each window pixel taking the framebuffer pixels it covers in proportion. Also
// showing and hiding the window with graphics, full screen, the scale, screenshots
// and the title.
#include "machine/hosts/screenshot.h"
#include "machine/hosts/window_host.h"
#include "machine/hosts/window_shots.h"
#include "machine/hosts/window_x11.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t SHOT_NOTICE_MS = 4000;  // how long the title tells where a screenshot went
constexpr uint64_t SCALE_NOTICE_MS = 3000; // and which scale is in use

int32_t fb_width()
{
    return std::clamp<int32_t>(window_framebuffer().width, 1, FRAMEBUFFER_MAX_WIDTH);
}

int32_t fb_height()
{
    return std::clamp<int32_t>(window_framebuffer().height, 1, FRAMEBUFFER_MAX_HEIGHT);
}

// The picture's place in a surface of w x h, and which framebuffer pixels each of its
// window columns and rows shows.
void place_picture(int w, int h)
{
    win.placed_w = window_framebuffer().width;
    win.placed_h = window_framebuffer().height;
    win.picture = window_picture(w, h, fb_width(), fb_height(), win.sharp_scale);
    const WindowRect& r = win.picture.rect;
    win.across.assign(size_t(std::max(r.w, 0)), WindowSpan{0, 0});
    win.down.assign(size_t(std::max(r.h, 0)), WindowSpan{0, 0});
    window_scale_axis(fb_width(), r.w, win.across.data());
    window_scale_axis(fb_height(), r.h, win.down.data());
    win.line_a.assign(win.across.size(), 0);
    win.line_b.assign(win.across.size(), 0);
    win.line_a_row = win.line_b_row = -1;
    // A whole multiple: window column (row) x shows pixel x / k unblended.
    const auto repeat_of = [](const std::vector<WindowSpan>& spans, int32_t count) {
        const int32_t n = int32_t(spans.size());
        const int32_t k = n > 0 && n % count == 0 ? n / count : 0;
        for (int32_t x = 0; k > 0 && x < n; ++x)
            if (spans[size_t(x)].from != x / k || spans[size_t(x)].next_share != 0)
                return 0;
        return k;
    };
    win.across_repeat = repeat_of(win.across, fb_width());
    win.down_repeat = repeat_of(win.down, fb_height());
    win.down_whole = std::all_of(win.down.begin(), win.down.end(),
                                 [](const WindowSpan& s) { return s.next_share == 0; });
    win.shown_pixels.assign(size_t(fb_width()) * size_t(fb_height()), 0);
    win.shown_known = false;
}

// The first and the last index from which `a` and `b` (n bytes, n > 0) differ; false
// when they are the same.
bool differ_between(const uint8_t* a, const uint8_t* b, int32_t n, int32_t& first, int32_t& last)
{
    if (std::memcmp(a, b, size_t(n)) == 0)
        return false;
    first = 0;
    while (first + 8 <= n) {
        uint64_t u, v;
        std::memcpy(&u, a + first, 8);
        std::memcpy(&v, b + first, 8);
        if (u != v)
            break;
        first += 8;
    }
    while (a[first] == b[first])
        ++first;
    last = n - 1;
    while (last >= 8) {
        uint64_t u, v;
        std::memcpy(&u, a + last - 7, 8);
        std::memcpy(&v, b + last - 7, 8);
        if (u != v)
            break;
        last -= 8;
    }
    while (a[last] == b[last])
        --last;
    return true;
}

// Whether n bytes (up to 8) of `a` and `b` are the same.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, int32_t n)
{
    if (n == 8) {
        uint64_t u, v;
        std::memcpy(&u, a, 8);
        std::memcpy(&v, b, 8);
        return u == v;
    }
    return std::memcmp(a, b, size_t(n)) == 0;
}

// Narrows `c` to the framebuffer pixels in it that differ from what the window shows
// (the kit marks what it wrote, and much of that is put back as it was: a wait
// window's background, the frame of a library block, the inside of the marker's
// frame), marks their rows in `row_changed` with the runs of each that differ (split
// where 16 or more pixels are the same), and takes them as shown. False when none
// differs.
bool take_differences(FramebufferRect& c)
{
    constexpr int32_t SAME_RUN = 16; // pixels alike that split a row's differing run
    const int32_t w = fb_width();
    const uint8_t* const now = window_framebuffer().pixels;
    uint8_t* const shown = win.shown_pixels.data();
    win.row_changed.assign(size_t(fb_height()), 0);
    win.row_runs.assign(size_t(fb_height()), 0);
    win.row_runs_end.assign(size_t(fb_height()), 0);
    win.runs.clear();
    int32_t lo = c.x2 + 1, hi = c.x1 - 1;
    for (int32_t y = c.y1; y <= c.y2; ++y) {
        const size_t at = size_t(y) * size_t(w) + size_t(c.x1);
        int32_t first = 0, last = c.x2 - c.x1;
        if (win.shown_known && !differ_between(now + at, shown + at, c.x2 - c.x1 + 1, first, last))
            continue;
        win.row_changed[size_t(y)] = 1;
        win.row_runs[size_t(y)] = uint32_t(win.runs.size());
        // Runs, found 8 pixels at a time: a few alike pixels more at a run's edges
        // are drawn again, which shows the same.
        int32_t run_lo = first, run_hi = first, alike = 0;
        for (int32_t x = first; x <= last; x += 8) {
            const int32_t n = std::min(8, last - x + 1);
            if (win.shown_known && same_bytes(now + at + x, shown + at + x, n)) {
                alike += n;
                continue;
            }
            if (alike >= SAME_RUN) {
                win.runs.push_back({int16_t(c.x1 + run_lo), int16_t(c.x1 + run_hi)});
                run_lo = x;
            }
            run_hi = x + n - 1;
            alike = 0;
        }
        win.runs.push_back({int16_t(c.x1 + run_lo), int16_t(c.x1 + std::min(run_hi, last))});
        win.row_runs_end[size_t(y)] = uint32_t(win.runs.size());
        std::memcpy(shown + at + first, now + at + first, size_t(last - first + 1));
        lo = std::min(lo, c.x1 + first);
        hi = std::max(hi, c.x1 + last);
    }
    win.shown_known = true;
    if (lo > hi)
        return false;
    c.x1 = int16_t(lo);
    c.x2 = int16_t(hi);
    return true;
}

// `a` and `b` mixed, `share` 256ths of `b`: each byte on its own, whatever the
// surface's order of them.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t share)
{
    const uint32_t keep = 256 - share;
    const uint32_t even =
        (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * share) >> 8) & 0x00FF00FFu;
    const uint32_t odd =
        (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * share) & 0xFF00FF00u;
    return even | odd;
}

// Framebuffer row `row` scaled across window columns [x0, x1) into `line`.
void scale_row(int32_t row, int32_t x0, int32_t x1, uint32_t* line)
{
    const uint8_t* from =
        window_framebuffer().pixels + size_t(row) * size_t(window_framebuffer().width);
    const int32_t last = fb_width() - 1;
    if (const int32_t k = win.across_repeat; k == 2 && x0 % 2 == 0 && x1 % 2 == 0) {
        for (int32_t x = x0; x < x1; x += 2) { // the usual scale: two columns a pixel
            const uint64_t c = win.colours[from[x / 2] & 15];
            const uint64_t two = c | c << 32;
            std::memcpy(line + x, &two, 8);
        }
        return;
    }
    if (const int32_t k = win.across_repeat; k > 0) { // whole pixels: each colour k times
        int32_t x = x0;
        for (int32_t i = x0 / k, part = x0 % k; x < x1; ++i, part = 0) {
            const uint32_t c = win.colours[from[i] & 15];
            const int32_t n = std::min(k - part, x1 - x);
            for (int32_t j = 0; j < n; ++j)
                line[x + j] = c;
            x += n;
        }
        return;
    }
    for (int32_t x = x0; x < x1; ++x) {
        const WindowSpan s = win.across[size_t(x)];
        const uint32_t c = win.colours[from[s.from] & 15];
        line[x] = s.next_share == 0
                      ? c
                      : mix(c, win.colours[from[std::min(s.from + 1, last)] & 15], s.next_share);
    }
}

// The window span [first, end) whose pixels show any of framebuffer pixels [lo, hi]
// (`repeat`: each pixel that many whole window pixels, 0 when not so).
void window_span_of(const std::vector<WindowSpan>& spans, int32_t lo, int32_t hi, int32_t& first,
                    int32_t& end, int32_t repeat = 0)
{
    if (repeat > 0) {
        first = std::min(lo * repeat, int32_t(spans.size()));
        end = std::min((hi + 1) * repeat, int32_t(spans.size()));
        return;
    }
    const auto before = [](const WindowSpan& s, int32_t v) { return s.from < v; };
    first = int32_t(std::lower_bound(spans.begin(), spans.end(), lo, before) - spans.begin());
    if (first > 0 && spans[size_t(first) - 1].next_share > 0)
        --first; // a blended pixel at its edge shows part of it too
    end = int32_t(std::lower_bound(spans.begin(), spans.end(), hi + 1, before) - spans.begin());
}

// Unblended rows, 32-bit pixels: each run of pixels that differ (take_differences) is
// scaled into the first window row of its framebuffer row and copied into the others,
// and is sent as one rectangle with the same run of the rows below it.
void draw_runs(const FramebufferRect& c)
{
    SDL_Surface* const surface = win.surface;
    const WindowRect& p = win.picture.rect;
    uint8_t* const base = static_cast<uint8_t*>(surface->pixels);
    const size_t pitch = size_t(surface->pitch);
    std::vector<SDL_Rect>& rects = win.shown_rects;
    std::vector<size_t>&open = win.open_rects, &next_open = win.next_open_rects;
    open.clear();
    int32_t open_end = -1; // the window row below the rectangles still open
    for (int32_t row = c.y1; row <= c.y2; ++row) {
        if (!win.row_changed[size_t(row)])
            continue;
        int32_t y0, y1;
        window_span_of(win.down, row, row, y0, y1, win.down_repeat);
        if (y0 >= y1)
            continue;
        next_open.clear();
        for (size_t i = win.row_runs[size_t(row)]; i < win.row_runs_end[size_t(row)]; ++i) {
            int32_t x0, x1;
            window_span_of(win.across, win.runs[i].lo, win.runs[i].hi, x0, x1, win.across_repeat);
            if (x0 >= x1)
                continue;
            uint8_t* const first = base + size_t(p.y + y0) * pitch + size_t(p.x + x0) * 4;
            scale_row(row, x0, x1, reinterpret_cast<uint32_t*>(first) - x0);
            for (int32_t y = y0 + 1; y < y1; ++y)
                std::memcpy(first + size_t(y - y0) * pitch, first, size_t(x1 - x0) * 4);
            const SDL_Rect r{p.x + x0, p.y + y0, x1 - x0, y1 - y0};
            bool merged = false;
            for (size_t k : open)
                if (open_end == r.y && rects[k].x == r.x && rects[k].w == r.w) {
                    rects[k].h += r.h;
                    next_open.push_back(k);
                    merged = true;
                    break;
                }
            if (!merged) {
                next_open.push_back(rects.size());
                rects.push_back(r);
            }
        }
        std::swap(open, next_open);
        open_end = p.y + y1;
    }
    // Past a few dozen, one rectangle around them all (what lies between shows the same).
    constexpr size_t MOST_RECTS = 48;
    if (rects.size() > MOST_RECTS) {
        SDL_Rect all = rects[0];
        for (const SDL_Rect& r : rects)
            SDL_UnionRect(&all, &r, &all);
        rects.assign(1, all);
    }
}

// Converts and scales the framebuffer's rectangle `c` into the surface, only the rows
// and columns of it that differ from what the window shows; the surface rectangles
// drawn go to win.shown_rects. False when nothing of it shows or differs.
bool draw_rect(FramebufferRect c)
{
    win.shown_rects.clear();
    if (!take_differences(c))
        return false;
    int32_t x0, x1, y0, y1;
    window_span_of(win.across, c.x1, c.x2, x0, x1);
    window_span_of(win.down, c.y1, c.y2, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return false;
    SDL_Surface* const surface = win.surface;
    const WindowRect& p = win.picture.rect;
    const bool direct = surface->format->BytesPerPixel == 4;
    if (direct && win.down_whole) {
        draw_runs(c);
        return !win.shown_rects.empty();
    }
    std::vector<uint32_t> converted(direct ? 0 : size_t(x1 - x0));
    uint8_t* const base = static_cast<uint8_t*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    const int32_t last_row = fb_height() - 1;
    const auto changed = [](int32_t row) { return win.row_changed[size_t(row)] != 0; };
    // Rows are scaled across once each: lines a and b hold the two framebuffer rows a
    // blended window row mixes, and a window row like the one before is copied.
    win.line_a_row = win.line_b_row = -1;
    WindowSpan previous{-1, 0};
    uint8_t* previous_row = nullptr;
    constexpr size_t MOST_RECTS = 32; // past that, the last one grows over the rows between
    for (int32_t y = y0; y < y1; ++y) {
        const WindowSpan s = win.down[size_t(y)];
        const int32_t b_row = std::min(s.from + 1, last_row);
        if (!changed(s.from) && !(s.next_share > 0 && changed(b_row))) {
            previous_row = nullptr;
            continue;
        }
        std::vector<SDL_Rect>& rects = win.shown_rects;
        if (!rects.empty() && rects.back().y + rects.back().h == p.y + y)
            ++rects.back().h;
        else if (rects.size() == MOST_RECTS)
            rects.back().h = p.y + y + 1 - rects.back().y;
        else
            rects.push_back({p.x + x0, p.y + y, x1 - x0, 1});
        uint8_t* row =
            base + size_t(p.y + y) * size_t(surface->pitch) + size_t(p.x + x0) * size_t(bpp);
        if (s.from == previous.from && s.next_share == previous.next_share && previous_row) {
            std::memcpy(row, previous_row, size_t(x1 - x0) * size_t(bpp));
            continue;
        }
        previous = s;
        previous_row = row;
        if (win.line_a_row != s.from) {
            if (win.line_b_row == s.from) {
                std::swap(win.line_a, win.line_b);
                std::swap(win.line_a_row, win.line_b_row);
            } else {
                scale_row(s.from, x0, x1, win.line_a.data());
                win.line_a_row = s.from;
            }
        }
        if (s.next_share > 0 && win.line_b_row != b_row) {
            scale_row(b_row, x0, x1, win.line_b.data());
            win.line_b_row = b_row;
        }
        uint32_t* to = direct ? reinterpret_cast<uint32_t*>(row) : converted.data();
        const uint32_t* a = win.line_a.data() + x0;
        if (s.next_share == 0) {
            std::memcpy(to, a, size_t(x1 - x0) * sizeof(uint32_t));
        } else {
            const uint32_t* b = win.line_b.data() + x0;
            for (int32_t x = 0; x < x1 - x0; ++x)
                to[x] = mix(a[x], b[x], s.next_share);
        }
        if (!direct)
            SDL_ConvertPixels(x1 - x0, 1, SDL_PIXELFORMAT_ARGB8888, converted.data(), 0,
                              surface->format->format, row, surface->pitch);
    }
    return !win.shown_rects.empty();
}

// The surface after a change of size (or at first): on X an image of the host's own
// (window_x11.h), else SDL's; false when none can be had.
// `real_known`: w x h is the size the server has.
bool renew_surface(bool real_known, int w, int h)
{
    if (!real_known)
        SDL_GetWindowSize(win.window, &w, &h);
    win.surface = x11_image(w, h);
    win.own_image = win.surface != nullptr;
    if (!win.surface)
        win.surface = SDL_GetWindowSurface(win.window);
    if (!win.surface)
        return false;
    SDL_PixelFormat* f = win.surface->format;
    for (int i = 0; i < 16; ++i)
        win.colours[i] =
            f->BytesPerPixel == 4
                ? SDL_MapRGB(f, ega_palette[i][0], ega_palette[i][1], ega_palette[i][2])
                : 0xFF000000u | uint32_t(ega_palette[i][0]) << 16 |
                      uint32_t(ega_palette[i][1]) << 8 | ega_palette[i][2];
    return true;
}

void present()
{
    win.shown_generation = window_framebuffer().generation;
    win.last_present_ms = window_now_ms();
    win.presented_once = true;
    // A new mode (Resolution) changes the picture's rows: drawn anew, placed anew.
    const bool whole = win.redraw_needed || !win.surface ||
                       window_framebuffer().height != win.placed_h ||
                       window_framebuffer().width != win.placed_w;
    win.redraw_needed = false;
    int real_w = 0, real_h = 0;
    const bool real_known = whole && x11_window_size(real_w, real_h);
    if (real_known && win.surface && (real_w != win.surface->w || real_h != win.surface->h)) {
        // SDL's idea of the size can lag the server's, as when a manager's answer to
        // an old request comes after a new one: told the real size, SDL makes its
        // surface anew.
        SDL_SetWindowSize(win.window, real_w, real_h);
        win.surface = nullptr;
    }
    if (whole && !renew_surface(real_known, real_w, real_h))
        return;
    FramebufferRect c = framebuffer_take_changes();
    SDL_Surface* const surface = win.surface;
    if (win.own_image)
        x11_image_settled();
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    bool any = false;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        int w = surface->w, h = surface->h;
        if (real_known) { // the picture fits what is really there
            w = std::min(w, real_w);
            h = std::min(h, real_h);
        }
        place_picture(w, h);
        c = {0, 0, int16_t(window_framebuffer().width - 1),
             int16_t(window_framebuffer().height - 1)};
    }
    if (c.x1 <= c.x2)
        any = draw_rect(c);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole)
        win.shown_rects.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
    if (!whole && !any)
        return;
    if (win.own_image)
        x11_put_image(win.shown_rects.data(), int(win.shown_rects.size()));
    else
        SDL_UpdateWindowSurfaceRects(win.window, win.shown_rects.data(),
                                     int(win.shown_rects.size()));
}

// The first showing of a window no earlier run sized: its first size for the mode it
// shows (the size it opened with was for 640 x 200), centred.
void fit_first_window()
{
    win.first_showing = false;
    if (win.kept_known || win.full_screen)
        return;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(win.window)), &usable) !=
        0)
        return;
    const WindowSize s =
        window_first_size(usable.w, usable.h, fb_width(), fb_height(), win.desktop_scale);
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    if (s.w != w || s.h != h) {
        SDL_SetWindowSize(win.window, s.w, s.h);
        SDL_SetWindowPosition(win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

std::string scale_words()
{
    const WindowPicture& p = win.picture;
    if (!win.sharp_scale)
        return "scale: exact 4:3";
    if (p.scale_x > 0)
        return "scale: sharp " + std::to_string(p.scale_x) + " x " + std::to_string(p.scale_y);
    return "scale: sharp, no whole multiple fits: exact 4:3";
}

} // namespace

void update_title()
{
    if (!win.window)
        return;
    const RunDescription& run = machine_run_description();
    std::string title = "filledit";
    for (const char* part : {run.course, run.library, run.mode})
        if (*part) {
            title += " - ";
            title += part;
        }
    if (win.pointer_held)
        title += " - pointer held, Ctrl+Alt frees it";
    else if (win.pointer_freed && win.shown && mouse_driver_in_use())
        title += " - click to hold the pointer";
    if (!win.notice.empty() && window_now_ms() < win.notice_until_ms)
        title += " - " + win.notice;
    else
        win.notice.clear();
    win.described_generation = run.generation;
    if (title != win.title_shown) {
        SDL_SetWindowTitle(win.window, title.c_str());
        win.title_shown = title;
    }
}

void show_notice(const std::string& text, uint64_t ms)
{
    win.notice = text;
    win.notice_until_ms = window_now_ms() + ms;
    update_title();
}

int64_t present_if_due()
{
    if (win.redraw_again_ms && window_now_ms() >= win.redraw_again_ms) {
        win.redraw_again_ms = 0;
        win.redraw_needed = true;
        // Made smaller than the smallest, a manager may keep the window to its smallest
        // size but its frame to the size asked (evilwm), hiding part of the picture:
        // asked once more for the size it has, the manager frames it whole.
        int w = 0, h = 0;
        SDL_GetWindowSize(win.window, &w, &h);
        if (!win.full_screen && (w == win.minimum.w || h == win.minimum.h))
            SDL_SetWindowSize(win.window, w, h);
    }
    if (!win.shown ||
        (!win.redraw_needed && window_framebuffer().generation == win.shown_generation))
        return -1;
    const uint64_t now = window_now_ms();
    const uint64_t due = win.last_present_ms + win.frame_ms;
    // A new size or mode is shown at once; small changes at most once a display frame.
    if (!win.presented_once || win.redraw_needed || now >= due) {
        present();
        return -1;
    }
    return int64_t(due - now);
}

void measure_frame()
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(win.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        win.frame_ms = uint32_t(std::max(1, 1000 / mode.refresh_rate));
    else
        win.frame_ms = 16;
}

void update_window()
{
    // The text screen of a start-up message is shown as graphics are.
    const bool showing = window_framebuffer().graphics || window_framebuffer().text;
    if (showing && !win.shown) {
        if (win.first_showing)
            fit_first_window();
        SDL_ShowWindow(win.window);
        SDL_RaiseWindow(win.window);
        win.shown = true;
        win.redraw_needed = true;
        win.hold_place_until_ms = window_now_ms() + 1000;
        measure_frame();
        keep_place();
    } else if (!showing && win.shown) {
        win.shown = false;
        update_pointer(false);
        SDL_HideWindow(win.window);
    }
    update_pointer(false);
}

// A window made smaller than the smallest (by a bare X server, which keeps to no
// size hints) is given its smallest size back.
void keep_minimum_size()
{
    if (win.full_screen || !win.window)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    if (w < win.minimum.w || h < win.minimum.h)
        SDL_SetWindowSize(win.window, std::max(w, win.minimum.w), std::max(h, win.minimum.h));
}

// While the window is first framed and placed (at start, and back from a full screen
// it started in), a kept place and size it did not land on are asked for again (SDL
// asks for the place allowing for the frame it now knows of); twice at most, so
// that no manager is fought.
void keep_place()
{
    if (!win.holding_place || !win.shown || win.full_screen)
        return;
    if (window_now_ms() > win.hold_place_until_ms) {
        win.holding_place = false;
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(win.window, &x, &y);
    SDL_GetWindowSize(win.window, &w, &h);
    if ((x != win.place_x || y != win.place_y || w != win.place_w || h != win.place_h) &&
        win.place_corrections < 2) {
        ++win.place_corrections;
        if (w != win.place_w || h != win.place_h)
            SDL_SetWindowSize(win.window, win.place_w, win.place_h);
        SDL_SetWindowPosition(win.window, win.place_x, win.place_y);
    }
}

// Full screen is the desktop's where a window manager grants it; on a bare X server
// the window takes the whole screen itself, without its frame, and gives it back.
void set_full_screen(bool on)
{
    if (on == win.full_screen)
        return;
    win.full_screen = on;
    win.surface = nullptr;
    win.redraw_needed = true;
    SDL_Window* const window = win.window;
    // The place and size to come back to: a window that starts in full screen has
    // never been placed by the manager, and is held to its kept place when it leaves.
    const bool never_placed = !win.shown || win.holding_place;
    if (on) {
        SDL_GetWindowPosition(window, &win.windowed.x, &win.windowed.y);
        SDL_GetWindowSize(window, &win.windowed.w, &win.windowed.h);
        win.holding_place = false;
        win.windowed_unplaced = never_placed;
    }
    if (on && !x11_manager_runs()) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0)
            return;
        win.own_full_screen = true;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    } else if (!on && win.own_full_screen) {
        win.own_full_screen = false;
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, win.windowed.w, win.windowed.h);
        SDL_SetWindowPosition(window, win.windowed.x, win.windowed.y);
    } else {
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    if (!on && win.windowed_unplaced) {
        win.windowed_unplaced = false;
        win.holding_place = true;
        win.place_x = win.windowed.x;
        win.place_y = win.windowed.y;
        win.place_w = win.windowed.w;
        win.place_h = win.windowed.h;
        win.place_corrections = 0;
        win.hold_place_until_ms = window_now_ms() + 1000;
        keep_place();
    }
}

// Ctrl+F11: the whole-multiple scale or the exact 4:3, said in the title for a while,
// and kept for the next run.
void switch_scale()
{
    win.sharp_scale = win.sharp_chosen = !win.sharp_scale;
    win.redraw_needed = true;
    present_if_due();
    show_notice(scale_words(), SCALE_NOTICE_MS);
}

// F12: the picture as the window shows it; Shift+F12: the framebuffer, one pixel a
// pixel (as a script's `shot`). Into the pictures folder, said in the title and on
// standard error with the file's whole path.
void save_screenshot(bool raw)
{
    std::string why, error;
    const std::string folder = window_pictures_folder(why);
    if (folder.empty()) {
        show_notice("no screenshot: " + why, SHOT_NOTICE_MS);
        std::fprintf(stderr, "filledit: cannot save a screenshot: %s\n", why.c_str());
        return;
    }
    const std::string path = window_shot_path(folder, time(nullptr), raw);
    bool saved = false;
    if (raw) {
        saved = write_screenshot(path.c_str(), error);
    } else {
        present_if_due();
        const WindowRect r = win.picture.rect;
        std::vector<uint8_t> rgb;
        if (win.surface && r.w > 0 && r.h > 0 && r.x + r.w <= win.surface->w &&
            r.y + r.h <= win.surface->h) {
            rgb.resize(size_t(r.w) * size_t(r.h) * 3);
            SDL_Surface* const s = win.surface;
            if (!SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0) {
                const int bpp = s->format->BytesPerPixel;
                for (int y = 0; y < r.h; ++y)
                    for (int x = 0; x < r.w; ++x) {
                        const uint8_t* at = static_cast<const uint8_t*>(s->pixels) +
                                            size_t(r.y + y) * size_t(s->pitch) +
                                            size_t(r.x + x) * size_t(bpp);
                        uint32_t pixel = 0;
                        std::memcpy(&pixel, at, size_t(std::min(bpp, 4)));
                        uint8_t* to = rgb.data() + (size_t(y) * size_t(r.w) + size_t(x)) * 3;
                        SDL_GetRGB(pixel, s->format, &to[0], &to[1], &to[2]);
                    }
                if (SDL_MUSTLOCK(s))
                    SDL_UnlockSurface(s);
            }
        }
        saved =
            write_rgb_screenshot(path.c_str(), r.w, r.h, rgb.empty() ? nullptr : rgb.data(), error);
    }
    if (saved) {
        show_notice("screenshot " + path, SHOT_NOTICE_MS);
        std::fprintf(stderr, "filledit: screenshot saved as %s\n", path.c_str());
    } else {
        show_notice("no screenshot: " + error, SHOT_NOTICE_MS);
        std::fprintf(stderr, "filledit: cannot save a screenshot %s\n", error.c_str());
    }
}
