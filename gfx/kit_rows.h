// Private to the kit (gfx/kit.cpp): the row scans and the span flood behind flood_fill.
// The program calls flood_fill; nothing outside the kit includes this header.
#pragma once
#include <cstdint>

// A region's bounding box, in screen pixels, edges included.
struct SpanBox {
    int32_t l, t, r, b;
};

// Makes the row of one value that find_ne and find_ne_back compare long runs with;
// call it for c before scanning for c.
void prepare_same_row(uint8_t c);

// First x in from..to with row[x] != c, else to + 1 (the same row prepared for c).
int32_t find_ne(const uint8_t* row, int32_t from, int32_t to, uint8_t c);

// Last x in to..from (scanning down from `from`) with row[x] != c, else to - 1 (the same
// row prepared for c).
int32_t find_ne_back(const uint8_t* row, int32_t from, int32_t to, uint8_t c);

// First x in from..to with row[x] == c, else to + 1.
int32_t find_eq(const uint8_t* row, int32_t from, int32_t to, uint8_t c);

// Repaints with `paint` (which differs from `target`) the 4-connected region of `target`
// in the framebuffer that holds (x, y), a pixel on the screen; returns the region's
// bounding box. Prepares the same row for `target`.
SpanBox span_fill(int32_t x, int32_t y, uint8_t target, uint8_t paint);
