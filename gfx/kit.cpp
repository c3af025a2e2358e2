// The graphics kit: the 26 drawing operations, over the framebuffer. Two private
// files do its inner loops: gfx/kit_rows.cpp the row scans and span flood of
// flood_fill, gfx/kit_pack.cpp the packing of saved rectangles' rows, gfx/kit_tile.cpp
// the rows of fills with a pattern, gfx/kit_text.cpp text with AVX-512BW.
//
// Choices of this kit:
// - Colours are taken & 15 wherever they are given (set_color, text colours, cursor
//   colours, pattern cells), as a 16-colour adapter would.
// - Line style 1 (solid) and width 1 are the only ones; others are refused.
// - Fill slot 0 fills with colour 0, slot 1 solid in the current colour, slots 2..15
//   as defined. A user grid is read when a fill uses it; a grid whose width or height
//   is then outside 1..16 fills solid in the current colour instead.
// - Patterns are anchored at the screen origin: pixel (x, y) takes cell
//   (x mod width, y mod height).
// - The crosshair and the text cursor save the pixels beneath when drawn and put
//   them back when erased. Drawing over a shown cursor is the caller's affair: the
//   erase puts back what lay there when it was drawn.
// - Until define_crosshair, move_crosshair only records the position.
// - Text beyond KIT_MAX_TEXT characters is not drawn; the text position saturates at
//   the ends of the 16-bit range.
// - A saved rectangle: 6-byte header (width - 1, height - 1, format word 0x4B31, all
//   little-endian), then the rows from the top, two pixels a byte, left pixel in the
//   high nibble, each row ceil(width / 2) bytes.
#include "gfx/kit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

#include "gfx/driver_file.h"
#include "gfx/font8x8.h"
#include "gfx/kit_pack.h"
#include "gfx/kit_rows.h"
#include "gfx/kit_text.h"
#include "gfx/kit_tile.h"
#include "machine/dos_file.h"
#include "machine/framebuffer.h"
#include "machine/state_reset.h"

namespace {

// ---- kit state ----

int16_t error_function = 0;
int16_t error_number = KIT_OK;

bool device_loaded = false;
DriverInfo driver{};

uint8_t current_colour = 15;
int16_t selected_fill = KIT_SOLID_FILL;
const PatternGrid* fill_grids[KIT_FILL_SLOTS] = {};
int16_t line_style = 1;
int16_t line_width = 1;
int32_t point_x = 0, point_y = 0;

int32_t text_x = 0, text_y = 0;
int16_t text_height_scale = 1, text_width_scale = 1, text_path = 0;
bool text_opaque = true;
uint8_t text_fg = 15, text_bg = 0;

struct Crosshair {
    bool defined, shown;
    int32_t v_arm, h_arm;
    uint8_t colour;
    int32_t x, y;
    // The clipped lines as drawn, and the pixels they covered.
    bool has_v, has_h;
    int32_t v_y0, v_y1, h_x0, h_x1;
    uint8_t under_v[FRAMEBUFFER_MAX_HEIGHT];
    uint8_t under_h[FRAMEBUFFER_MAX_WIDTH];
};
Crosshair crosshair{};

constexpr int TEXT_CURSOR_MAX_HEIGHT = 10;
constexpr int TEXT_CURSOR_MAX_WIDTH = 16;
struct TextCursor {
    int16_t height, width;
    uint8_t colour;
    bool shown;
    int32_t x0, y0, x1, y1; // the clipped bar as drawn
    uint8_t under[TEXT_CURSOR_MAX_HEIGHT * TEXT_CURSOR_MAX_WIDTH];
};
TextCursor text_cursor{};

constexpr uint16_t SAVE_FORMAT = 0x4B31;
constexpr int32_t SAVE_HEADER = 6;

// ---- helpers ----

void fail(int16_t function, int16_t error)
{
    error_function = function;
    error_number = error;
}

bool require_graphics(int16_t function)
{
    if (!framebuffer.graphics) {
        fail(function, KIT_ERR_NOT_IN_GRAPHICS);
        return false;
    }
    return true;
}

int32_t screen_w()
{
    return framebuffer.width;
}
int32_t screen_h()
{
    return framebuffer.height;
}
uint8_t* row_at(int32_t y)
{
    return framebuffer.pixels + static_cast<size_t>(y) * framebuffer.width;
}
// What the kit wrote, for the host to show (corners in either order, clipped there).
void changed(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    framebuffer_mark(x1, y1, x2, y2);
}
// The same for a rectangle the kit has clipped already.
void changed_inside(int32_t l, int32_t t, int32_t r, int32_t b)
{
    framebuffer_mark_inside(l, t, r, b);
}

int32_t saturate16(int32_t v)
{
    return std::clamp<int32_t>(v, INT16_MIN, INT16_MAX);
}

// A rectangle, corners in either order, clipped to the screen; false when nothing is left.
bool clip_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& l, int32_t& t, int32_t& r,
               int32_t& b)
{
    l = std::max<int32_t>(std::min(x1, x2), 0);
    r = std::min<int32_t>(std::max(x1, x2), screen_w() - 1);
    t = std::max<int32_t>(std::min(y1, y2), 0);
    b = std::min<int32_t>(std::max(y1, y2), screen_h() - 1);
    return l <= r && t <= b;
}

void hline(int32_t y, int32_t x1, int32_t x2, uint8_t colour)
{
    int32_t l, t, r, b;
    if (clip_rect(x1, y, x2, y, l, t, r, b))
        std::memset(row_at(t) + l, colour, r - l + 1);
}

void vline(int32_t x, int32_t y1, int32_t y2, uint8_t colour)
{
    int32_t l, t, r, b;
    if (!clip_rect(x, y1, x, y2, l, t, r, b))
        return;
    const int32_t stride = screen_w(); // a local: the stores may alias the framebuffer's size
    uint8_t* p = row_at(t) + l;
    for (int32_t y = t; y <= b; ++y, p += stride)
        *p = colour;
}

// ---- fills ----

// What a fill paints with: one colour, or a tiled grid.
struct Fill {
    bool solid;
    uint8_t colour;
    const PatternGrid* grid;
    int32_t w, h;
};

Fill resolve_fill(uint8_t solid_colour)
{
    Fill f{true, solid_colour, nullptr, 0, 0};
    if (selected_fill == 0) {
        f.colour = 0;
    } else if (selected_fill >= 2 && selected_fill < KIT_FILL_SLOTS &&
               fill_grids[selected_fill] != nullptr) {
        const PatternGrid* g = fill_grids[selected_fill];
        if (g->width >= 1 && g->width <= 16 && g->height >= 1 && g->height <= 16) {
            f.solid = false;
            f.grid = g;
            f.w = g->width;
            f.h = g->height;
        }
    }
    return f;
}

// The tiled pattern over columns l .. l + n - 1: pattern_rows[pr][i] is the colour of
// column l + i on any screen row y with y mod h == pr. One period is taken from the
// grid, then doubled by copying, which costs next to nothing.
uint8_t pattern_rows[16][FRAMEBUFFER_MAX_WIDTH];

void expand_pattern_rows(const Fill& f, int32_t l, int32_t n)
{
    for (int32_t pr = 0; pr < f.h; ++pr) {
        const int16_t* cells = f.grid->cells + pr * f.w;
        uint8_t* out = pattern_rows[pr];
        int32_t done = std::min(f.w, n);
        for (int32_t i = 0, c = l % f.w; i < done; ++i) {
            out[i] = static_cast<uint8_t>(cells[c] & 15);
            if (++c == f.w)
                c = 0;
        }
        while (done < n) {
            int32_t step = std::min(done, n - done);
            std::memcpy(out + done, out, static_cast<size_t>(step));
            done += step;
        }
    }
}

void fill_clipped(const Fill& f, int32_t l, int32_t t, int32_t r, int32_t b)
{
    size_t n = static_cast<size_t>(r - l + 1);
    if (f.solid) {
        if (static_cast<int32_t>(n) == screen_w()) { // whole rows lie end to end
            fill_solid_run(row_at(t), n * static_cast<size_t>(b - t + 1), f.colour);
            return;
        }
        fill_solid_rows(row_at(t) + l, screen_w(), static_cast<int32_t>(n), b - t + 1, f.colour);
        return;
    }
    if (f.w == 16 && n >= 16) { // every pattern the program defines
        fill_tiled16(row_at(t) + l, screen_w(), static_cast<int32_t>(n), b - t + 1, f.grid->cells,
                     f.h, t % f.h, l & 15);
        return;
    }
    expand_pattern_rows(f, l, static_cast<int32_t>(n));
    int32_t pr = t % f.h;
    for (int32_t y = t; y <= b; ++y) {
        std::memcpy(row_at(y) + l, pattern_rows[pr], n);
        if (++pr == f.h)
            pr = 0;
    }
}

// ---- text ----

constexpr bool LITTLE = std::endian::native == std::endian::little;

// Glyph rows at natural size: byte i in memory of glyph_row_masks[bits] is 0xFF where
// pixel i of the row is set (bit 7 - i), so that a glyph row is drawn as one blend of
// eight bytes.
constexpr std::array<uint64_t, 256> make_glyph_row_masks()
{
    std::array<uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits)
        for (int i = 0; i < 8; ++i)
            if (bits & (0x80 >> i))
                masks[bits] |= uint64_t{0xFF} << (8 * (LITTLE ? i : 7 - i));
    return masks;
}
constexpr std::array<uint64_t, 256> glyph_row_masks = make_glyph_row_masks();

// `count` glyphs at natural size side by side from x, wholly inside the screen's width,
// drawn a screen row at a time: the row's eight-byte blends lie end to end, and the
// kit's state is read once for the whole run. The state is read into locals first: a
// store of pixels may alias anything, and would make the compiler read it again after
// every store.
bool draw_glyphs8(const char* text, int32_t count, int32_t x, int32_t top)
{
    const uint64_t fg = 0x0101010101010101ull * text_fg, bg = 0x0101010101010101ull * text_bg;
    const bool opaque = text_opaque;
    const int32_t first = std::max(top, 0) - top, last = std::min(top + 8, screen_h()) - top;
    if (first >= last)
        return false;
    const int32_t stride = screen_w();
    uint8_t* row = framebuffer.pixels + static_cast<size_t>(top + first) * stride + x;
    if (draw_glyph_rows_avx512(row, stride, text, count, first, last, text_fg, text_bg, opaque))
        return true;
    for (int32_t gy = first; gy < last; ++gy, row += stride) {
        uint8_t* p = row;
        for (int32_t i = 0; i < count; ++i, p += 8) {
            const uint64_t mask = glyph_row_masks[font8x8[static_cast<uint8_t>(text[i])][gy]];
            uint64_t under = bg;
            if (!opaque)
                std::memcpy(&under, p, 8);
            const uint64_t v = (fg & mask) | (under & ~mask);
            std::memcpy(p, &v, 8);
        }
    }
    return true;
}

// ---- cursors ----

void mark_crosshair()
{
    if (crosshair.has_h)
        changed(crosshair.h_x0, crosshair.y, crosshair.h_x1, crosshair.y);
    if (crosshair.has_v)
        changed(crosshair.x, crosshair.v_y0, crosshair.x, crosshair.v_y1);
}

void crosshair_erase()
{
    if (!crosshair.shown)
        return;
    crosshair.shown = false;
    if (crosshair.has_h)
        std::memcpy(row_at(crosshair.y) + crosshair.h_x0, crosshair.under_h,
                    crosshair.h_x1 - crosshair.h_x0 + 1);
    if (crosshair.has_v)
        for (int32_t y = crosshair.v_y0; y <= crosshair.v_y1; ++y)
            row_at(y)[crosshair.x] = crosshair.under_v[y - crosshair.v_y0];
    mark_crosshair();
}

void crosshair_draw()
{
    if (!crosshair.defined || crosshair.shown || !framebuffer.graphics)
        return;
    int32_t l, t, r, b;
    // Both lines are saved before either is drawn, so the centre is saved clean twice.
    crosshair.has_v = clip_rect(crosshair.x, crosshair.y - crosshair.v_arm, crosshair.x,
                                crosshair.y + crosshair.v_arm, l, t, r, b);
    if (crosshair.has_v) {
        crosshair.v_y0 = t;
        crosshair.v_y1 = b;
        for (int32_t y = t; y <= b; ++y)
            crosshair.under_v[y - t] = row_at(y)[l];
    }
    crosshair.has_h = clip_rect(crosshair.x - crosshair.h_arm, crosshair.y,
                                crosshair.x + crosshair.h_arm, crosshair.y, l, t, r, b);
    if (crosshair.has_h) {
        crosshair.h_x0 = l;
        crosshair.h_x1 = r;
        std::memcpy(crosshair.under_h, row_at(t) + l, r - l + 1);
    }
    if (crosshair.has_v)
        vline(crosshair.x, crosshair.v_y0, crosshair.v_y1, crosshair.colour);
    if (crosshair.has_h)
        hline(crosshair.y, crosshair.h_x0, crosshair.h_x1, crosshair.colour);
    crosshair.shown = true;
    mark_crosshair();
}

void text_cursor_erase()
{
    TextCursor& c = text_cursor;
    if (!c.shown)
        return;
    c.shown = false;
    if (c.x0 > c.x1)
        return; // wholly off screen
    int32_t n = c.x1 - c.x0 + 1;
    for (int32_t y = c.y0; y <= c.y1; ++y)
        std::memcpy(row_at(y) + c.x0, c.under + (y - c.y0) * n, n);
    changed(c.x0, c.y0, c.x1, c.y1);
}

void text_cursor_draw()
{
    TextCursor& c = text_cursor;
    if (c.height <= 0 || c.width <= 0 || c.shown || !framebuffer.graphics)
        return;
    c.shown = true;
    if (!clip_rect(text_x, text_y - c.height + 1, text_x + c.width - 1, text_y, c.x0, c.y0, c.x1,
                   c.y1)) {
        c.x0 = 1;
        c.x1 = 0;
        return;
    }
    int32_t n = c.x1 - c.x0 + 1;
    for (int32_t y = c.y0; y <= c.y1; ++y) {
        std::memcpy(c.under + (y - c.y0) * n, row_at(y) + c.x0, n);
        std::memset(row_at(y) + c.x0, c.colour, n);
    }
    changed(c.x0, c.y0, c.x1, c.y1);
}

void reset_drawing_state()
{
    current_colour = 15;
    selected_fill = KIT_SOLID_FILL;
    line_style = 1;
    line_width = 1;
    point_x = point_y = 0;
    text_x = text_y = 0;
    text_height_scale = text_width_scale = 1;
    text_path = 0;
    text_opaque = true;
    text_fg = 15;
    text_bg = 0;
    crosshair.defined = crosshair.shown = false;
    text_cursor.height = text_cursor.width = 0;
    text_cursor.shown = false;
}

// Size in bytes of the saved image of a w x h rectangle (64-bit: w and h reach 65536).
int64_t saved_size(int64_t w, int64_t h)
{
    return SAVE_HEADER + h * ((w + 1) / 2);
}

} // namespace

// ---- device and mode ----

void set_device(const char* path)
{
    device_loaded = false;
    if (path == nullptr) {
        fail(KIT_SET_DEVICE, KIT_ERR_DRIVER_MISSING);
        return;
    }
    FILE* f = dos_fopen(path, "rb");
    if (f == nullptr) {
        fail(KIT_SET_DEVICE, KIT_ERR_DRIVER_MISSING);
        return;
    }
    // One byte more than the largest valid file, so that a long file is seen as such.
    uint8_t data[DRIVER_FILE_MAX_SIZE + 1];
    size_t size = std::fread(data, 1, sizeof data, f);
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) {
        fail(KIT_SET_DEVICE, KIT_ERR_DRIVER_MISSING);
        return;
    }
    DriverInfo info;
    if (!parse_driver(data, size, info)) {
        fail(KIT_SET_DEVICE, KIT_ERR_DRIVER_INVALID);
        return;
    }
    driver = info;
    device_loaded = true;
}

void inquire_error(int16_t& function, int16_t& error)
{
    function = error_function;
    error = error_number;
    error_function = 0;
    error_number = KIT_OK;
}

void init_graphics(int16_t mode)
{
    if (!device_loaded) {
        fail(KIT_INIT_GRAPHICS, KIT_ERR_NO_DEVICE);
        return;
    }
    const DriverMode* m = driver_find_mode(driver, mode);
    if (m == nullptr) {
        fail(KIT_INIT_GRAPHICS, KIT_ERR_BAD_MODE);
        return;
    }
    framebuffer.width = m->width;
    framebuffer.height = m->height;
    framebuffer.graphics = true;
    // The mode's rows only: those beyond it are never shown, and a page of them that
    // was never drawn on costs nothing until it is.
    std::memset(framebuffer.pixels, 0, size_t(m->width) * size_t(m->height));
    reset_drawing_state();
    framebuffer_mark_all();
}

void close_graphics()
{
    if (!framebuffer.graphics)
        return;
    framebuffer.graphics = false;
    crosshair.shown = false;
    text_cursor.shown = false;
    framebuffer_mark_all();
}

void inquire_screen_max(int16_t& xmax, int16_t& ymax)
{
    xmax = static_cast<int16_t>(framebuffer.width - 1);
    ymax = static_cast<int16_t>(framebuffer.height - 1);
}

// ---- drawing state ----

void set_color(int16_t colour)
{
    current_colour = static_cast<uint8_t>(colour & 15);
}

void set_line_style(int16_t style)
{
    if (style != 1) {
        fail(KIT_SET_LINE_STYLE, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    line_style = style;
}

void set_line_width(int16_t width)
{
    if (width != 1) {
        fail(KIT_SET_LINE_WIDTH, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    line_width = width;
}

void define_fill_pattern(int16_t slot, const PatternGrid& grid)
{
    if (slot < 2 || slot >= KIT_FILL_SLOTS) {
        fail(KIT_DEFINE_FILL_PATTERN, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    // Kept by reference and read at fill time; a bad size is reported now and
    // fills solid then.
    fill_grids[slot] = &grid;
    if (grid.width < 1 || grid.width > 16 || grid.height < 1 || grid.height > 16)
        fail(KIT_DEFINE_FILL_PATTERN, KIT_ERR_BAD_ARGUMENT);
}

void select_fill_pattern(int16_t slot)
{
    if (slot < 0 || slot >= KIT_FILL_SLOTS || (slot >= 2 && fill_grids[slot] == nullptr)) {
        fail(KIT_SELECT_FILL_PATTERN, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    selected_fill = slot;
}

void move_to(int16_t x, int16_t y)
{
    point_x = x;
    point_y = y;
}

// ---- boxes and flood fill ----

// Clipped once for its four sides; the two sides of a row are written in one pass down
// the rows (frames and the marker are a tenth of a redraw).
void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    if (!require_graphics(KIT_DRAW_BOX))
        return;
    const int32_t l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2),
                  b = std::max(y1, y2);
    int32_t cl, ct, cr, cb;
    if (!clip_rect(l, t, r, b, cl, ct, cr, cb)) {
        changed(l, t, r, b); // nothing on the screen; the change is counted all the same
        return;
    }
    const uint8_t colour = current_colour;
    const int32_t stride = screen_w(); // a local: the stores may alias the framebuffer's size
    const int32_t n = cr - cl + 1;
    // The edges outside the clip lie off the screen.
    if (t == ct && b == cb && b != t)
        fill_solid_rows(row_at(t) + cl, (b - t) * stride, n, 2, colour);
    else if (t == ct)
        fill_solid_rows(row_at(t) + cl, stride, n, 1, colour);
    else if (b == cb)
        fill_solid_rows(row_at(b) + cl, stride, n, 1, colour);
    const bool left = l == cl, right = r == cr && r != l;
    uint8_t* p = row_at(ct);
    if (left && right) {
        const int32_t w = r - l;
        for (int32_t y = ct; y <= cb; ++y, p += stride)
            p[l] = p[l + w] = colour;
    } else if (left || right) {
        const int32_t x = left ? l : r;
        for (int32_t y = ct; y <= cb; ++y, p += stride)
            p[x] = colour;
    }
    changed_inside(cl, ct, cr, cb);
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    if (!require_graphics(KIT_FILL_BOX))
        return;
    int32_t l, t, r, b;
    if (!clip_rect(x1, y1, x2, y2, l, t, r, b))
        return;
    fill_clipped(resolve_fill(current_colour), l, t, r, b);
    changed_inside(l, t, r, b);
}

void fill_box_bits(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* bits,
                   int16_t set_colour, int16_t clear_colour)
{
    if (!require_graphics(KIT_FILL_BOX))
        return;
    if (bits == nullptr) {
        fail(KIT_FILL_BOX, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    int32_t l, t, r, b;
    if (!clip_rect(x1, y1, x2, y2, l, t, r, b))
        return;
    // Marked first, so that the fill is the call's last step (a jump, with nothing of
    // this call's to keep): a swatch's stores then do not wait behind this call's own.
    changed_inside(l, t, r, b);
    const BitsFill fill = {static_cast<uint8_t>(set_colour & 15),
                           static_cast<uint8_t>(clear_colour & 15), static_cast<uint8_t>(t & 15),
                           static_cast<uint8_t>(l & 15)};
    fill_bits16(row_at(t) + l, screen_w(), r - l + 1, b - t + 1, bits, fill);
}

void fill_boxes_bits(const BitsBox* boxes, int16_t count, int16_t set_colour, int16_t clear_colour)
{
    if (!require_graphics(KIT_FILL_BOX))
        return;
    if (boxes == nullptr && count > 0) {
        fail(KIT_FILL_BOX, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    const uint8_t set = static_cast<uint8_t>(set_colour & 15);
    const uint8_t clear = static_cast<uint8_t>(clear_colour & 15);
    // Clipped into runs a batch at a time, the changed area gathered, then all filled.
    constexpr int32_t BATCH = 64;
    BitsBoxRun runs[BATCH];
    for (int32_t first = 0; first < count; first += BATCH) {
        const int32_t end = std::min<int32_t>(count, first + BATCH);
        int32_t k = 0;
        int32_t cl = INT32_MAX, ct = INT32_MAX, cr = INT32_MIN, cb = INT32_MIN;
        for (int32_t i = first; i < end; ++i) {
            const BitsBox& box = boxes[i];
            if (box.bits == nullptr) {
                fail(KIT_FILL_BOX, KIT_ERR_BAD_ARGUMENT);
                continue;
            }
            int32_t l, t, r, b;
            if (!clip_rect(box.x1, box.y1, box.x2, box.y2, l, t, r, b))
                continue;
            cl = std::min(cl, l);
            ct = std::min(ct, t);
            cr = std::max(cr, r);
            cb = std::max(cb, b);
            runs[k++] = {row_at(t) + l,
                         box.bits,
                         r - l + 1,
                         b - t + 1,
                         static_cast<uint8_t>(t & 15),
                         static_cast<uint8_t>(l & 15)};
        }
        if (k == 0)
            continue;
        changed_inside(cl, ct, cr, cb);
        fill_bits16_boxes(runs, k, screen_w(), set, clear);
    }
}

void flood_fill(int16_t colour)
{
    if (!require_graphics(KIT_FLOOD_FILL))
        return;
    if (point_x < 0 || point_x >= screen_w() || point_y < 0 || point_y >= screen_h())
        return;
    const uint8_t target = row_at(point_y)[point_x];
    Fill f = resolve_fill(static_cast<uint8_t>(colour & 15));
    if (f.solid) {
        if (f.colour == target)
            return; // the region already has the colour
        const SpanBox box = span_fill(point_x, point_y, target, f.colour);
        changed_inside(box.l, box.t, box.r, box.b);
        return;
    }
    // With a pattern, the region is first painted in a mark that is no colour, so
    // that a pattern holding the region's own colour cannot lead the fill astray;
    // then the runs of the mark take the pattern.
    const uint8_t mark = static_cast<uint8_t>(target ^ 0x80);
    SpanBox box = span_fill(point_x, point_y, target, mark);
    expand_pattern_rows(f, box.l, box.r - box.l + 1);
    prepare_same_row(mark);
    for (int32_t y = box.t; y <= box.b; ++y) {
        uint8_t* row = row_at(y);
        const uint8_t* pat = pattern_rows[y % f.h]; // from column box.l
        int32_t x = box.l;
        while (x <= box.r) {
            x = find_eq(row, x, box.r, mark);
            if (x > box.r)
                break;
            int32_t end = find_ne(row, x, box.r, mark);
            std::memcpy(row + x, pat + (x - box.l), static_cast<size_t>(end - x));
            x = end + 1;
        }
    }
    changed_inside(box.l, box.t, box.r, box.b);
}

// ---- crosshair ----

void define_crosshair(int16_t vertical_arm, int16_t horizontal_arm, int16_t colour)
{
    if (vertical_arm < 0 || horizontal_arm < 0) {
        fail(KIT_DEFINE_CROSSHAIR, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    crosshair_erase();
    crosshair.defined = true;
    crosshair.v_arm = vertical_arm;
    crosshair.h_arm = horizontal_arm;
    crosshair.colour = static_cast<uint8_t>(colour & 15);
}

void move_crosshair(int16_t x, int16_t y)
{
    if (!require_graphics(KIT_MOVE_CROSSHAIR))
        return;
    crosshair_erase();
    crosshair.x = x;
    crosshair.y = y;
    crosshair_draw();
}

void hide_crosshair()
{
    crosshair_erase();
}

// ---- text ----

void define_text_cursor(int16_t height, int16_t width, int16_t colour)
{
    if (height < 0 || height > TEXT_CURSOR_MAX_HEIGHT || width < 0 ||
        width > TEXT_CURSOR_MAX_WIDTH) {
        fail(KIT_DEFINE_TEXT_CURSOR, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    text_cursor_erase();
    text_cursor.height = height;
    text_cursor.width = width;
    text_cursor.colour = static_cast<uint8_t>(colour & 15);
}

void hide_text_cursor()
{
    text_cursor_erase();
}

void set_text_style(int16_t height_scale, int16_t width_scale, int16_t path, int16_t opaque)
{
    if (height_scale < 1 || height_scale > 8 || width_scale < 1 || width_scale > 8 || path != 0 ||
        (opaque != 0 && opaque != 1)) {
        fail(KIT_SET_TEXT_STYLE, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    text_height_scale = height_scale;
    text_width_scale = width_scale;
    text_path = path;
    text_opaque = opaque != 0;
}

void set_text_color(int16_t foreground, int16_t background)
{
    text_fg = static_cast<uint8_t>(foreground & 15);
    text_bg = static_cast<uint8_t>(background & 15);
}

void move_text_to(int16_t x, int16_t y)
{
    text_cursor_erase();
    text_x = x;
    text_y = y;
    text_cursor_draw();
}

void move_text_by(int16_t dx, int16_t dy)
{
    text_cursor_erase();
    text_x = saturate16(text_x + dx);
    text_y = saturate16(text_y + dy);
    text_cursor_draw();
}

void draw_text(const char* text)
{
    if (!require_graphics(KIT_DRAW_TEXT))
        return;
    if (text == nullptr) {
        fail(KIT_DRAW_TEXT, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    text_cursor_erase();
    const int32_t ws = text_width_scale, hs = text_height_scale;
    const int32_t cell_w = 8 * ws, top = text_y - 8 * hs + 1;
    // The length first (the C library reads it a vector at a time): the glyphs that lie
    // wholly on the screen are then counted, not looked for one by one.
    const int32_t length = static_cast<int32_t>(strnlen(text, KIT_MAX_TEXT));
    const int32_t width = screen_w();
    int32_t x = text_x;
    const int32_t first_x = x;
    bool drew = false;
    for (int32_t i = 0; i < length && x < width; ++i, x += cell_w) {
        if (x + cell_w <= 0)
            continue;
        if (ws == 1 && hs == 1 && x >= 0 && x + 8 <= width) {
            // This glyph and those after it that lie wholly on the screen, as one run.
            const int32_t n = std::min(length - i, (width - x) / 8);
            if (draw_glyphs8(text + i, n, x, top))
                drew = true;
            i += n - 1;
            x += 8 * (n - 1);
            continue;
        }
        const uint8_t* glyph = font8x8[static_cast<uint8_t>(text[i])];
        for (int32_t gy = 0; gy < 8 * hs; ++gy) {
            int32_t sy = top + gy;
            if (sy < 0 || sy >= screen_h())
                continue;
            uint8_t* row = row_at(sy);
            uint8_t bits = glyph[gy / hs];
            for (int32_t gx = 0; gx < cell_w; ++gx) {
                int32_t sx = x + gx;
                if (sx < 0 || sx >= screen_w())
                    continue;
                if (bits & (0x80 >> (gx / ws)))
                    row[sx] = text_fg;
                else if (text_opaque)
                    row[sx] = text_bg;
            }
            drew = true;
        }
    }
    x = first_x + cell_w * length; // past the last cell, drawn or not
    text_x = saturate16(x);
    if (drew)
        changed(first_x, top, x - 1, top + 8 * hs - 1);
    text_cursor_draw();
}

// ---- saved rectangles ----

void save_screen_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer,
                      int32_t capacity)
{
    if (!require_graphics(KIT_SAVE_SCREEN_RECT))
        return;
    const int32_t l = std::min(x1, x2), t = std::min(y1, y2);
    const int32_t w = std::max(x1, x2) - l + 1, h = std::max(y1, y2) - t + 1;
    if (buffer == nullptr || capacity < 0 || saved_size(w, h) > capacity) {
        fail(KIT_SAVE_SCREEN_RECT, KIT_ERR_BUFFER_TOO_SMALL);
        return;
    }
    const uint16_t words[3] = {static_cast<uint16_t>(w - 1), static_cast<uint16_t>(h - 1),
                               SAVE_FORMAT};
    for (int i = 0; i < 3; ++i) {
        buffer[2 * i] = static_cast<uint8_t>(words[i]);
        buffer[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    const int32_t row_bytes = (w + 1) / 2;
    uint8_t* out = buffer + SAVE_HEADER;
    int32_t cl, ct, cr, cb;
    const bool visible = clip_rect(l, t, l + w - 1, t + h - 1, cl, ct, cr, cb);
    if (!visible || cl != l || ct != t || cr != l + w - 1 || cb != t + h - 1)
        std::memset(out, 0, static_cast<size_t>(row_bytes) * h); // off-screen pixels stay 0
    if (!visible)
        return;
    if (cl == l) { // rows start on screen: whole bytes from the first pixel
        pack_rows(out + static_cast<size_t>(ct - t) * row_bytes, row_bytes, row_at(ct) + l,
                  screen_w(), cr - l + 1, cb - ct + 1);
        return;
    }
    for (int32_t y = ct; y <= cb; ++y) {
        const uint8_t* row = row_at(y);
        uint8_t* dst = out + static_cast<size_t>(y - t) * row_bytes;
        for (int32_t x = cl; x <= cr; ++x) {
            int32_t i = x - l;
            dst[i >> 1] |= static_cast<uint8_t>((row[x] & 15) << ((i & 1) ? 0 : 4));
        }
    }
}

void restore_screen_rect(int16_t x1, int16_t y1, const uint8_t* buffer, int32_t capacity,
                         int16_t mode)
{
    if (!require_graphics(KIT_RESTORE_SCREEN_RECT))
        return;
    if (mode != KIT_RESTORE_COPY && mode != KIT_RESTORE_XOR) {
        fail(KIT_RESTORE_SCREEN_RECT, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    if (buffer == nullptr || capacity < SAVE_HEADER) {
        fail(KIT_RESTORE_SCREEN_RECT, KIT_ERR_BUFFER_TOO_SMALL);
        return;
    }
    const int32_t w = (buffer[0] | (buffer[1] << 8)) + 1, h = (buffer[2] | (buffer[3] << 8)) + 1;
    if ((buffer[4] | (buffer[5] << 8)) != SAVE_FORMAT) {
        fail(KIT_RESTORE_SCREEN_RECT, KIT_ERR_BAD_ARGUMENT);
        return;
    }
    if (saved_size(w, h) > capacity) {
        fail(KIT_RESTORE_SCREEN_RECT, KIT_ERR_BUFFER_TOO_SMALL);
        return;
    }
    const int32_t l = x1, t = y1, row_bytes = (w + 1) / 2;
    const uint8_t* in = buffer + SAVE_HEADER;
    int32_t cl, ct, cr, cb;
    if (!clip_rect(l, t, l + w - 1, t + h - 1, cl, ct, cr, cb))
        return;
    if (cl == l && mode == KIT_RESTORE_COPY) { // whole bytes from the first pixel
        unpack_rows(row_at(ct) + l, screen_w(), in + static_cast<size_t>(ct - t) * row_bytes,
                    row_bytes, cr - l + 1, cb - ct + 1);
    } else {
        for (int32_t y = ct; y <= cb; ++y) {
            uint8_t* row = row_at(y);
            const uint8_t* src = in + static_cast<size_t>(y - t) * row_bytes;
            for (int32_t x = cl; x <= cr; ++x) {
                int32_t i = x - l;
                uint8_t v = static_cast<uint8_t>((src[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
                row[x] = mode == KIT_RESTORE_XOR ? static_cast<uint8_t>(row[x] ^ v) : v;
            }
        }
    }
    changed_inside(cl, ct, cr, cb);
}

namespace {
// The kit as a fresh process has it: out of graphics, no driver file read, no fill
// pattern defined, no error waiting, and every drawing setting at its default.
void reset_kit()
{
    close_graphics();
    reset_drawing_state();
    error_function = 0;
    error_number = KIT_OK;
    device_loaded = false;
    driver = DriverInfo{};
    for (const PatternGrid*& grid : fill_grids)
        grid = nullptr;
    crosshair = Crosshair{};
    text_cursor = TextCursor{};
}
const StateReset registration{StateLayer::gfx, reset_kit};
} // namespace
