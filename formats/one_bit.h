// One-bit pictures as the picture formats hand them over: the 16 x 16 cell of a fill
// pattern (32 bytes, 16 rows from the top, 2 bytes a row, leftmost pixel in the highest
// bit, 1 = foreground), a picture of any size with one byte a pixel, and the rule that
// repeats a smaller tile (1, 2, 4 or 8 pixels a side) into a cell.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int CELL_SIDE = 16;
constexpr int CELL_BYTES = 32;
using Cell = std::array<uint8_t, CELL_BYTES>;

// A cell with the number it has in its library, for names and labels.
struct NumberedCell {
    int number;
    Cell cell;
};

bool cell_pixel(const Cell& cell, int x, int y);
void set_cell_pixel(Cell& cell, int x, int y, bool set);

// A decoded picture: width x height pixels, row by row from the top, 1 = set.
struct OneBitImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Whether a width x height picture can become a cell: each side 1, 2, 4, 8 or 16.
// Otherwise `error` tells the size and what is taken.
bool tile_size_ok(int width, int height, std::string& error);

// The cell a picture makes: itself when 16 x 16, repeated 16/width x 16/height times
// when smaller (`repeated` tells which). False with `error` for other sizes.
bool cell_of_image(const OneBitImage& image, Cell& cell, bool& repeated, std::string& error);

// Whether the cell repeats every 8 pixels both ways (its four quarters are the same).
bool repeats_every_8(const Cell& cell);

// Whether a pixel counts as set: opaque (alpha from 128) and darker than middle grey.
bool dark_and_opaque(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha);

// Keeps printable ASCII and turns every other byte into '_', at most `limit` bytes:
// names inside files that programs read as Latin-1 or UTF-8 alike.
std::string ascii_name(const std::string& name, size_t limit);

// Text made safe inside XML character data and attribute values.
std::string xml_escaped(const std::string& text);
