// The picture of a comparison (see diff_sheet.h).
#include "formats/diff_sheet.h"

#include <algorithm>

#include "formats/png_memory.h"

namespace {

// Draws the comparison on a canvas of one byte a unit, each byte one of these values, and enlarges
// it only while the PNG rows are produced, so the canvas is the same size at every scale. Cells
// fill the grid row by row; each gets its frame first, then the swatches of A and B with their
// numbers.
enum Colour : uint8_t { WHITE, BLACK, GREY, ORANGE, GREEN, RED };
// Indexed by Colour, so the two must keep the same order.
constexpr PngColour PALETTE[] = {{255, 255, 255}, {0, 0, 0},    {170, 170, 170},
                                 {240, 140, 0},   {0, 160, 60}, {210, 30, 30}};
constexpr int MARGIN = 4;
// Across a cell: frame at 1 and 2, left swatch at 6 to 37, right swatch at 46 to 77, frame at 81
// and 82. Each swatch has a grey line one unit outside it, so moving one of these numbers means
// checking the others.
constexpr int CELL_W = 84, CELL_H = 54;
constexpr int SWATCH = 32; // a pattern tiled 2 x 2
constexpr int LEFT_X = 6, RIGHT_X = 46, SWATCH_Y = 16;
constexpr int LABEL_Y = 4;
constexpr int MOST_CELLS = 4096; // two full libraries with nothing in common

Colour colour_of(DiffMark mark)
{
    // `same` leaves the switch for the grey below, which also serves a value outside the enum.
    switch (mark) {
    case DiffMark::changed:
        return ORANGE;
    case DiffMark::added:
        return GREEN;
    case DiffMark::removed:
        return RED;
    case DiffMark::same:
        break;
    }
    return GREY;
}

} // namespace

bool diff_sheet_export(std::span<const DiffCell> cells, int scale, const uint8_t (*glyphs)[8],
                       std::vector<uint8_t>& out, std::string& error)
{
    if (scale < 1 || scale > DIFF_SHEET_MAX_SCALE) {
        error = "the scale must be 1 to " + std::to_string(DIFF_SHEET_MAX_SCALE);
        return false;
    }
    // Bounds the cast to int and the canvas: 4096 cells make 683 rows, 512 x 36890 bytes.
    if (cells.size() > size_t(MOST_CELLS)) {
        error = "too many patterns for one picture";
        return false;
    }
    const int count = static_cast<int>(cells.size());
    // At least one column and one row, so an empty list divides by no zero and gives a blank sheet
    // of 92 x 62 units. Seven cells give 6 columns and (7 + 5) / 6 = 2 rows.
    const int columns = std::clamp(count, 1, DIFF_SHEET_COLUMNS);
    const int rows = std::max(1, (count + columns - 1) / columns);
    const int unit_w = 2 * MARGIN + columns * CELL_W, unit_h = 2 * MARGIN + rows * CELL_H;
    std::vector<uint8_t> canvas(size_t(unit_w) * size_t(unit_h), WHITE);
    // No bounds check: callers must stay inside the canvas.
    auto put = [&](int x, int y, uint8_t colour) {
        canvas[size_t(y) * size_t(unit_w) + size_t(x)] = colour;
    };
    // With null glyphs the numbers are left out and the rest is still drawn. The cast to uint8_t
    // keeps a negative char from indexing before the table.
    auto text = [&](int x, int y, const std::string& s, uint8_t colour) {
        for (size_t k = 0; k < s.size() && glyphs != nullptr; ++k) {
            const uint8_t* glyph = glyphs[static_cast<uint8_t>(s[k])];
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx)
                    if (glyph[gy] & (0x80 >> gx))
                        put(x + 8 * static_cast<int>(k) + gx, y + gy, colour);
        }
    };
    for (int i = 0; i < count; ++i) {
        const DiffCell& c = cells[size_t(i)];
        const int cx = MARGIN + (i % columns) * CELL_W, cy = MARGIN + (i / columns) * CELL_H;
        const uint8_t frame = colour_of(c.mark);
        // The cell's frame, two units wide, in the colour of what happened.
        for (int k = 0; k < CELL_W - 2; ++k)
            for (int w = 0; w < 2; ++w) {
                put(cx + 1 + k, cy + 1 + w, frame);
                put(cx + 1 + k, cy + CELL_H - 2 - w, frame);
            }
        for (int k = 0; k < CELL_H - 2; ++k)
            for (int w = 0; w < 2; ++w) {
                put(cx + 1 + w, cy + 1 + k, frame);
                put(cx + CELL_W - 2 - w, cy + 1 + k, frame);
            }
        auto swatch = [&](int x0, int number, const FillPattern& p) {
            const std::string label = number > 0 ? std::to_string(number) : "-";
            // Centres the label over the swatch: two digits are 16 units wide and start 8 units
            // in; four fill all 32.
            text(x0 + (SWATCH - 8 * static_cast<int>(label.size())) / 2, cy + LABEL_Y, label,
                 BLACK);
            // Runs two units longer than the swatch so that the corners close.
            for (int k = 0; k < SWATCH + 2; ++k) {
                put(x0 - 1 + k, cy + SWATCH_Y - 1, GREY);
                put(x0 - 1 + k, cy + SWATCH_Y + SWATCH, GREY);
                put(x0 - 1, cy + SWATCH_Y - 1 + k, GREY);
                put(x0 + SWATCH, cy + SWATCH_Y - 1 + k, GREY);
            }
            // A side without a pattern keeps its "-" and an empty box; its pattern is never read.
            if (number <= 0)
                return;
            for (int y = 0; y < SWATCH; ++y)
                for (int x = 0; x < SWATCH; ++x)
                    if (pattern_pixel(p, x % 16, y % 16))
                        put(x0 + x, cy + SWATCH_Y + y, BLACK);
        };
        swatch(cx + LEFT_X, c.a_number, c.a_pattern);
        swatch(cx + RIGHT_X, c.b_number, c.b_pattern);
    }
    PngWrite w = {unit_w * scale,
                  unit_h * scale,
                  4,
                  PALETTE,
                  nullptr,
                  "",
                  size_t(unit_w) * size_t(scale),
                  true,
                  [&](int y, uint8_t* buffer) {
                      // Repeats units by integer division: at scale 3, output rows 0 to 2 all read
                      // canvas row 0, and columns likewise.
                      const uint8_t* source = canvas.data() + size_t(y / scale) * size_t(unit_w);
                      for (int x = 0; x < unit_w * scale; ++x)
                          buffer[x] = source[x / scale];
                  }};
    return encode_png(w, out, error);
}
