// The window stack: pop-up windows drawn straight onto the screen. Opening one saves
// the pixels it covers into a heap block; closing it puts them back, so windows close
// in the reverse order of opening and nothing beneath has to be redrawn.
#include "ui/window_stack.h"
#include "gfx/kit.h"
#include "machine/heap.h"
#include "machine/state_reset.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

WindowStack window_stack{{}, -1};

namespace {

bool fits_16_bits(int32_t v)
{
    return v >= INT16_MIN && v <= INT16_MAX;
}

void draw_frame(const WindowRecord& w)
{
    draw_box(w.x1, w.y1, w.x2, w.y2);
}

} // namespace

int32_t window_image_size(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // 64 bits inside, so that no pair of corners can overflow; the result saturates.
    const int64_t w = int64_t{x2} - x1 + 1;
    const int64_t h = int64_t{y2} - y1 + 1;
    int64_t q = w / 8;
    q = q >> 1; // rounded down, below zero too (a reversed rectangle), as the original shifts
    q = q + 1;
    const int64_t row_bytes = 2 * q; // whole 16-bit words, one to spare
    const int64_t size = 4 * h * row_bytes + 6;
    if (size > INT32_MAX)
        return INT32_MAX;
    if (size < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(size);
}

uint8_t open_window(uint8_t placement, int16_t column, int16_t row, int16_t width, int16_t rows,
                    uint8_t recolour_below)
{
    int16_t xmax = 0, ymax = 0;
    inquire_screen_max(xmax, ymax);
    define_text_cursor(0, 0, 0);

    // Reported on standard output, under the graphics screen, as the original does.
    if (window_stack.top >= MAX_WINDOWS - 1) {
        std::fputs("Open window limit reached.\n", stdout);
        std::fflush(stdout);
        return 0;
    }

    const WindowRecord* below =
        window_stack.top >= 0 ? &window_stack.windows[window_stack.top] : nullptr;
    int32_t x1 = 0, y1 = 0, y2 = 0;
    switch (placement) {
    case PLACE_CASCADE: {
        x1 = below ? below->x1 + 8 : 8;
        // Fewer rows than the window below: straddle its top frame line, 5 pixels a
        // row above it. Otherwise sit 5 pixels above its bottom edge.
        const int32_t d =
            (!below || below->rows <= rows) ? 5 : 10 * below->rows - 5 * int32_t{rows};
        y2 = (below ? below->y2 : ymax) - d;
        y1 = y2 - (10 * int32_t{rows} + 2);
        break;
    }
    case PLACE_MIDDLE: // the same place whatever lies below, as the original does
        x1 = 150;
        y1 = ymax / 2;
        y2 = y1 + 10 * int32_t{rows} + 2;
        break;
    case PLACE_AT:
        x1 = 8 * int32_t{column};
        y1 = 8 * int32_t{row};
        y2 = y1 + 10 * int32_t{rows} + 2;
        break;
    default:
        return 0; // no such placement: nothing to open
    }
    const int32_t x2 = x1 + 8 * int32_t{width} + 12;

    // A window whose corners do not fit the record, that is turned inside out, or
    // whose image is more than one heap block may hold, is refused as a window
    // without memory would be: nothing drawn, no message.
    if (!fits_16_bits(x1) || !fits_16_bits(y1) || !fits_16_bits(x2) || !fits_16_bits(y2))
        return 0;
    if (x2 < x1 || y2 < y1)
        return 0;
    const int32_t image_size = window_image_size(x1, y1, x2, y2);
    if (image_size > MAX_WINDOW_IMAGE)
        return 0;
    // Only the 6 bytes of the image's head are zeroed, not the whole block as heap_new
    // would (a seventh of what a window costs): the kit writes every byte it reads back,
    // and a head of zeros is no image, so a block that could not be saved into (out of
    // graphics) restores nothing.
    std::unique_ptr<uint8_t[]> image(
        heap_allocation_allowed() ? new (std::nothrow) uint8_t[static_cast<size_t>(image_size)]
                                  : nullptr);
    if (!image)
        return 0;
    std::memset(image.get(), 0, std::min<size_t>(6, static_cast<size_t>(image_size)));

    window_stack.top += 1;
    WindowRecord& w = window_stack.windows[window_stack.top];
    w.x1 = static_cast<int16_t>(x1);
    w.y1 = static_cast<int16_t>(y1);
    w.x2 = static_cast<int16_t>(x2);
    w.y2 = static_cast<int16_t>(y2);
    w.rows = static_cast<int8_t>(rows); // the low 8 bits, as the record has always kept
    w.image_size = image_size;
    w.image = std::move(image);

    save_screen_rect(w.x1, w.y1, w.x2, w.y2, w.image.get(), w.image_size);

    set_line_style(1);
    set_line_width(1);
    set_color(INACTIVE_FRAME_COLOUR);
    if (recolour_below && below)
        draw_frame(*below);
    set_color(ACTIVE_FRAME_COLOUR);
    draw_frame(w);
    set_color(WINDOW_FILL_COLOUR);
    select_fill_pattern(KIT_SOLID_FILL);
    fill_box(static_cast<int16_t>(w.x1 + 1), static_cast<int16_t>(w.y1 + 1),
             static_cast<int16_t>(w.x2 - 1), static_cast<int16_t>(w.y2 - 1));
    return 1;
}

void close_window(uint8_t recolour_below)
{
    if (window_stack.top < 0) {
        std::fputs("No window to close.\n", stdout);
        std::fflush(stdout);
        return;
    }
    WindowRecord& w = window_stack.windows[window_stack.top];
    restore_screen_rect(w.x1, w.y1, w.image.get(), w.image_size, KIT_RESTORE_COPY);
    w.image.reset();
    w.image_size = 0;
    window_stack.top -= 1;

    if (window_stack.top >= 0 && recolour_below) {
        set_line_style(1);
        set_line_width(1);
        set_color(ACTIVE_FRAME_COLOUR);
        draw_frame(window_stack.windows[window_stack.top]);
    }
}

namespace {
// No window open, as at start-up.
void reset_window_stack()
{
    for (WindowRecord& w : window_stack.windows)
        w = WindowRecord{};
    window_stack.top = -1;
}
const StateReset registration{StateLayer::ui, reset_window_stack};
} // namespace
