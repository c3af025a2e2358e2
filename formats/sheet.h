// The contact sheet: every pattern of a library as a numbered swatch, tiled 2 x 2 in a
// frame, in a PNG whose layout travels in a text chunk so that the patterns can be
// read back out of it. The glyphs of the numbers are handed in (8 x 8, bit 7 leftmost).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/picture_format.h"
#include "formats/png_memory.h"

constexpr int SHEET_MAX_SCALE = 8;
constexpr int SHEET_DEFAULT_SCALE = 2;
// Readers of PNG refuse longer sides from here on (ImageMagick's default policy).
constexpr int SHEET_SIDE_LIMIT = 16384;
extern const char* const SHEET_KEYWORD; // "fillib-sheet", the text chunk's keyword

struct SheetOptions {
    int scale;                  // each unit of the layout is scale x scale pixels
    int columns;                // swatches a row; 0: sheet_default_columns
    const uint8_t (*glyphs)[8]; // 256 glyphs for the numbers, by character code
};

// Ten a row, or more where ten would make a sheet SHEET_SIDE_LIMIT or more pixels tall
// at `scale`: the fewest that keep both sides below it (as few as fit, when none do).
int sheet_default_columns(size_t count, int scale);
// The sheet's size in pixels.
void sheet_size(size_t count, int columns, int scale, uint64_t& width, uint64_t& height);

bool sheet_export(std::span<const NumberedPattern> patterns, const SheetOptions& options,
                  std::vector<uint8_t>& out, std::string& error);

// The largest picture a sheet can be; the PNG reader refuses larger ones.
extern const uint64_t SHEET_MAX_PIXELS;
// The patterns of a picture that carries the sheet's text chunk. Each swatch holds its
// pattern four times: where one tile differs from the three others, that one (edited)
// is taken; other disagreements are refused, naming the pattern.
bool read_sheet(const DarkImage& image, std::vector<FillPattern>& out, std::string& error);
