// The window stack: pop-up windows drawn straight onto the screen, each saving the
// pixels it covers and putting them back when it closes.
#pragma once
#include <cstdint>
#include <memory>

constexpr int16_t MAX_WINDOWS = 4;
constexpr int16_t CELL_WIDTH = 8;
constexpr int16_t ROW_HEIGHT = 10;
constexpr int16_t WINDOW_FILL_COLOUR = 1;
constexpr int16_t ACTIVE_FRAME_COLOUR = 15;
constexpr int16_t INACTIVE_FRAME_COLOUR = 9;
constexpr uint8_t PLACE_CASCADE = 0;
constexpr uint8_t PLACE_MIDDLE = 1;
constexpr uint8_t PLACE_AT = 2; // never used by the editor
// The largest saved background one window may have, as one block of the old heap.
constexpr int32_t MAX_WINDOW_IMAGE = 65535;

struct WindowRecord {
    int16_t x1, y1, x2, y2;
    int8_t rows;
    int32_t image_size;               // bytes of the saved-image block
    std::unique_ptr<uint8_t[]> image; // the saved pixels; null when the slot is free
};

struct WindowStack {
    WindowRecord windows[MAX_WINDOWS];
    int16_t top; // -1 when no window is open
};
extern WindowStack window_stack;

uint8_t open_window(uint8_t placement, int16_t column, int16_t row, int16_t width, int16_t rows,
                    uint8_t recolour_below);
void close_window(uint8_t recolour_below);
// Bytes reserved for the saved image of the rectangle (corners inclusive):
// 8 x H x (floor(W / 16) + 1) + 6 for W, H >= 1. A reversed rectangle gives W or H of
// zero or less and a size that may be below 6 or negative (open_window refuses one
// before asking); a size beyond 32 bits saturates.
int32_t window_image_size(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
