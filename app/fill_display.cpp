// The fill display: the Current Fills panel and the library, block by block, with
// the marker frame on the current pattern. A swatch is the pattern's bits filled by the
// kit in its two colours.
#include "app/fill_display.h"

#include <array>
#include <cstring>

#include "app/run_state.h"
#include "gfx/kit.h"

namespace {

// BIT_MASKS[b][k] is all ones where pixel k of the pattern byte b (bit 7 - k) is set:
// a byte's eight cells become one masked blend, which the compiler makes vector code.
constexpr std::array<std::array<uint16_t, 8>, 256> make_bit_masks()
{
    std::array<std::array<uint16_t, 8>, 256> masks{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            masks[b][k] = (b & (0x80 >> k)) ? 0xFFFF : 0;
    return masks;
}
constexpr std::array<std::array<uint16_t, 8>, 256> BIT_MASKS = make_bit_masks();

} // namespace

void expand_pattern(const FillPattern& pattern, int16_t set_value, int16_t clear_value)
{
    pattern_grid.width = 16;
    pattern_grid.height = 16;
    // Byte i holds cells 8i to 8i + 7: row i / 2, its left half when i is even.
    const uint16_t clear = uint16_t(clear_value), flip = uint16_t(set_value ^ clear_value);
    // Unrolled: the loop's own counting is a third of a byte's work (35 swatches a redraw).
#pragma GCC unroll 8
    for (int i = 0; i < 32; ++i) {
        const std::array<uint16_t, 8>& mask = BIT_MASKS[pattern.bytes[i]];
        int16_t cells[8];
        for (int k = 0; k < 8; ++k)
            cells[k] = int16_t(clear ^ (mask[k] & flip));
        std::memcpy(&pattern_grid.cells[8 * i], cells, sizeof cells);
    }
}

// The pixels of the pattern expanded into the grid, defined as the user pattern and
// filled; the kit expands the bits inside the fill instead, which costs a quarter of a
// whole redraw less (the grid is the pattern editor's, which makes its own).
void draw_pattern_swatch(const FillPattern& pattern, int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    fill_box_bits(x1, y1, x2, y2, pattern.bytes, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
}

namespace {

// A number as printf's "%2d" writes it: a minus when it is negative, the digits, blanks
// before them to make two characters at least.
char* put_number(char* out, int value)
{
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    for (int blank = n; blank < 2; ++blank)
        *out++ = ' ';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

} // namespace

// Written here rather than by snprintf, whose parsing of the format was a thirtieth of
// a whole redraw.
int format_library_heading(char* out, int block_number, int blocks)
{
    constexpr char BLOCK[] = "Fill Library: Block ", OF[] = " of ";
    char* p = out;
    std::memcpy(p, BLOCK, sizeof BLOCK - 1);
    p = put_number(p + sizeof BLOCK - 1, block_number);
    std::memcpy(p, OF, sizeof OF - 1);
    p = put_number(p + sizeof OF - 1, blocks);
    *p = '\0';
    return int(p - out);
}

void draw_current_fills()
{
    move_text_to(10, 15);
    draw_text("Current Fills");
    hide_text_cursor();
    // The row of swatches in one call of the kit (a call each was a tenth of a redraw).
    BitsBox boxes[CURRENT_FILL_COUNT];
    for (int16_t i = 0; i < CURRENT_FILL_COUNT; ++i)
        boxes[i] = {int16_t(10 + 41 * i), 20, int16_t(45 + 41 * i), 40, current_fills[i].bytes};
    fill_boxes_bits(boxes, CURRENT_FILL_COUNT, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
    select_fill_pattern(SOLID_PATTERN);
}

void draw_library_block(int16_t block)
{
    // (count - 1) / 20 + 1 truncates toward zero, so an empty library has one block.
    const int16_t blocks = int16_t((fill_library.count - 1) / PATTERNS_PER_BLOCK + 1);
    // The heading's number is current_block's, the slots the argument's, as the original
    // does; every caller passes current_block.
    char heading[48];
    const int length = format_library_heading(heading, int(current_block + 1), int(blocks));
    move_text_to(10, 65);
    draw_text(heading);
    hide_text_cursor();
    // From 100 blocks on the heading grows past its two places a number; drawn over a
    // longer one it would leave that one's last characters standing ("Block 99 of 1033").
    // Their cells go back to the background. Below 100 blocks every heading has the same
    // length, and nothing more is drawn.
    if (library_heading_length > length) {
        set_color(BACKGROUND_COLOUR);
        select_fill_pattern(SOLID_PATTERN);
        fill_box(int16_t(10 + 8 * length), 65 - 7, int16_t(10 + 8 * library_heading_length - 1),
                 65);
    }
    library_heading_length = int16_t(length);
    // The slots do not overlap: the empty ones are blanked as they come, the patterns'
    // swatches gathered and drawn in one call of the kit.
    BitsBox boxes[PATTERNS_PER_BLOCK];
    int16_t filled = 0;
    for (int16_t s = 0; s < PATTERNS_PER_BLOCK; ++s) {
        const int32_t n = int32_t(PATTERNS_PER_BLOCK) * block + s;
        const int16_t x1 = int16_t(10 + 62 * (s % 10));
        const int16_t y1 = s < 10 ? 70 : 120;
        if (n >= 0 && n < fill_library.count) {
            boxes[filled++] = {x1, y1, int16_t(x1 + 50), int16_t(y1 + 40),
                               fill_library.patterns[n].bytes};
        } else {
            set_color(BACKGROUND_COLOUR);
            select_fill_pattern(SOLID_PATTERN);
            fill_box(x1, y1, int16_t(x1 + 50), int16_t(y1 + 40));
        }
    }
    fill_boxes_bits(boxes, filled, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
    select_fill_pattern(SOLID_PATTERN);
}

void mark_library_pattern(int16_t index)
{
    // An empty library has no current pattern: the old frame goes and none is drawn.
    const bool shown = fill_library.count > 0 && index >= 1 && index <= fill_library.count;
    // A frame drawn again where it stands (every redraw of the panels) covers every pixel
    // that erasing it would, so it is not erased first.
    const int16_t x1 = int16_t(8 + 62 * ((index - 1) % 10));
    const int16_t y1 = ((index - 1) / 10) % 2 == 0 ? 68 : 118;
    const bool same_place = x1 == marker_frame.x1 && y1 == marker_frame.y1 &&
                            marker_frame.x2 == x1 + 54 && marker_frame.y2 == y1 + 44;
    if (!shown || !same_place) {
        set_color(BACKGROUND_COLOUR);
        draw_box(marker_frame.x1, marker_frame.y1, marker_frame.x2, marker_frame.y2);
    }
    if (!shown)
        return;
    if (PATTERNS_PER_BLOCK * current_block > index - 1) {
        current_block -= 1;
        draw_library_block(current_block);
    } else if (PATTERNS_PER_BLOCK * (current_block + 1) < index) {
        current_block += 1;
        draw_library_block(current_block);
    }
    marker_frame.x1 = x1;
    marker_frame.y1 = y1;
    marker_frame.x2 = int16_t(marker_frame.x1 + 54);
    marker_frame.y2 = int16_t(marker_frame.y1 + 44);
    set_color(HIGHLIGHT_COLOUR);
    draw_box(marker_frame.x1, marker_frame.y1, marker_frame.x2, marker_frame.y2);
}
