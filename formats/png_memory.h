// libpng over bytes in memory, for the PNG format and the contact sheet: reading any
// PNG into a one-bit picture of its dark pixels, and writing a palette image row by
// row. Private to formats/.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/fill_pattern.h"

// What a PNG holds, as far as import cares: its size, which pixels are dark, and the
// text of one text chunk if it has it.
struct DarkImage {
    uint32_t width, height;
    std::vector<uint8_t> bits; // width * height bits, row by row, 1 = dark
    bool has_text;             // the chunk asked for was there
    std::string text;
    bool dark(uint64_t x, uint64_t y) const
    {
        const uint64_t i = y * width + x;
        return (bits[i / 8] >> (i % 8)) & 1;
    }
};

// Reads a PNG of at most `max_pixels` pixels; dark = opaque and darker than middle
// grey. `text_key` names the text chunk to keep. False with a one-line `error`.
bool decode_png(std::span<const uint8_t> data, uint64_t max_pixels, const char* text_key,
                DarkImage& image, std::string& error);

struct PngColour {
    uint8_t red, green, blue;
};

// A palette PNG to write; `rows(y, buffer)` fills row y, one byte a pixel when `pack`
// (libpng packs them to `depth` bits), else already packed.
struct PngWrite {
    int width, height, depth;
    std::span<const PngColour> palette;
    const char* text_key; // a text chunk to write, or null
    std::string text;
    size_t row_bytes;
    bool pack;
    std::function<void(int, uint8_t*)> rows;
};
bool encode_png(const PngWrite& w, std::vector<uint8_t>& out, std::string& error);

// A pattern as a one-bit palette PNG (index 0 white, 1 black) of `side` 16, or 8 for its
// top-left quarter (of a pattern that repeats every 8 pixels).
bool pattern_png(const FillPattern& pattern, int side, std::vector<uint8_t>& out,
                 std::string& error);
