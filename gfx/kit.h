// The graphics kit: the 26 drawing operations the program uses (and two fast paths for its swatches), over the framebuffer.
// Coordinates are device pixels, origin top left, y downward; colours 0-15 of the
// EGA/VGA default palette. Every operation clips to the screen: no argument can make
// the kit write outside the framebuffer or outside a caller's buffer. A failing
// operation records its function number and an error number for inquire_error.
#pragma once
#include <cstdint>

// The fill-pattern definition the kit takes: width, height, then width x height
// colours row by row from the top left. The kit keeps a reference, not a copy.
struct PatternGrid {
    int16_t width;
    int16_t height;
    int16_t cells[256];
};

// Function numbers reported by inquire_error (the order of this list).
enum KitFunction : int16_t {
    KIT_SET_DEVICE = 1,
    KIT_INQUIRE_ERROR,
    KIT_INIT_GRAPHICS,
    KIT_CLOSE_GRAPHICS,
    KIT_INQUIRE_SCREEN_MAX,
    KIT_SET_COLOR,
    KIT_SET_LINE_STYLE,
    KIT_SET_LINE_WIDTH,
    KIT_DEFINE_FILL_PATTERN,
    KIT_SELECT_FILL_PATTERN,
    KIT_MOVE_TO,
    KIT_DRAW_BOX,
    KIT_FILL_BOX,
    KIT_FLOOD_FILL,
    KIT_DEFINE_CROSSHAIR,
    KIT_MOVE_CROSSHAIR,
    KIT_HIDE_CROSSHAIR,
    KIT_DEFINE_TEXT_CURSOR,
    KIT_HIDE_TEXT_CURSOR,
    KIT_SET_TEXT_STYLE,
    KIT_SET_TEXT_COLOR,
    KIT_MOVE_TEXT_TO,
    KIT_MOVE_TEXT_BY,
    KIT_DRAW_TEXT,
    KIT_SAVE_SCREEN_RECT,
    KIT_RESTORE_SCREEN_RECT
};

// Error numbers (0 = none).
enum KitError : int16_t {
    KIT_OK = 0,
    KIT_ERR_DRIVER_MISSING = 1,   // driver file cannot be opened or read
    KIT_ERR_DRIVER_INVALID = 2,   // driver file is not a valid driver
    KIT_ERR_NO_DEVICE = 3,        // init_graphics before a successful set_device
    KIT_ERR_BAD_MODE = 4,         // mode not offered by the driver
    KIT_ERR_NOT_IN_GRAPHICS = 5,  // drawing while not in graphics
    KIT_ERR_BAD_ARGUMENT = 6,     // value out of range (slot, style, scale, grid size...)
    KIT_ERR_BUFFER_TOO_SMALL = 7, // save/restore buffer smaller than the rectangle needs
};

constexpr int16_t KIT_SOLID_FILL = 1;   // fill slot 1: solid in the current colour
constexpr int16_t KIT_FILL_SLOTS = 16;  // slots 0..15; 0 fills with colour 0
constexpr int16_t KIT_RESTORE_COPY = 1; // restore_screen_rect mode: replace pixels
constexpr int16_t KIT_RESTORE_XOR = 2;
constexpr int16_t KIT_MAX_TEXT = 1024; // longest string draw_text takes

void set_device(const char* path);                     // DOS or host path of the driver file
void inquire_error(int16_t& function, int16_t& error); // and clears the error
void init_graphics(int16_t mode);                      // enters the mode with a blank screen
void close_graphics();
void inquire_screen_max(int16_t& xmax, int16_t& ymax);
void set_color(int16_t colour);
void set_line_style(int16_t style); // 1 = solid
void set_line_width(int16_t width); // 1 = one pixel
void define_fill_pattern(int16_t slot, const PatternGrid& grid);
void select_fill_pattern(int16_t slot);
void move_to(int16_t x, int16_t y);
void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Beyond the 26: fill_box with a 16 x 16 pattern of two colours given as bits, pixel
// (x, y) taking bit 7 - x % 8 of bits[2 (y % 16) + x % 16 / 8] (a FillPattern's bytes):
// `set_colour` where it is set, else `clear_colour`. The same pixels as a grid of those
// colours defined, selected and filled, without the grid; the fill selection stays.
void fill_box_bits(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* bits,
                   int16_t set_colour, int16_t clear_colour);
// A box of fill_boxes_bits: its corners (in either order) and its pattern's 32 bytes.
struct BitsBox {
    int16_t x1, y1, x2, y2;
    const uint8_t* bits;
};
// `count` boxes filled in one call, each exactly as fill_box_bits fills it, all in the
// same two colours: a row of swatches clipped box by box and marked as changed once (the
// area of all of them). A box without bits is refused as fill_box_bits refuses it, and
// the others are still filled.
void fill_boxes_bits(const BitsBox* boxes, int16_t count, int16_t set_colour, int16_t clear_colour);
void flood_fill(int16_t colour);
void define_crosshair(int16_t vertical_arm, int16_t horizontal_arm, int16_t colour);
void move_crosshair(int16_t x, int16_t y);
void hide_crosshair();
void define_text_cursor(int16_t height, int16_t width, int16_t colour);
void hide_text_cursor();
void set_text_style(int16_t height_scale, int16_t width_scale, int16_t path, int16_t opaque);
void set_text_color(int16_t foreground, int16_t background);
void move_text_to(int16_t x, int16_t y);
void move_text_by(int16_t dx, int16_t dy);
void draw_text(const char* text);
// The buffer holds `capacity` bytes; a rectangle whose image needs more is refused.
// A buffer of 8 x H x (W / 16 + 1) + 6 bytes always suffices (W, H the rectangle's size).
void save_screen_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer,
                      int32_t capacity);
void restore_screen_rect(int16_t x1, int16_t y1, const uint8_t* buffer, int32_t capacity,
                         int16_t mode);
