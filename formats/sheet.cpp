// The contact sheet's drawing, layout text and reading back.
#include "formats/sheet.h"

#include <algorithm>
#include <cstdio>

#include "formats/library_file.h"

// Draws a library as a grid of numbered, framed swatches in one PNG, and gets the patterns back
// from such an image, edited or not. sheet_export draws on a canvas of one byte a unit, enlarges
// it while encode_png asks for rows, and stores the grid's geometry as text under this keyword.
// read_sheet finds the swatches from that text alone, not from the drawing constants, so both
// sides must agree on its keys and units. Each swatch shows its pattern four times, which lets the
// reader tell an edited tile from the untouched ones.
const char* const SHEET_KEYWORD = "fillib-sheet";

namespace {

// The sheet's layout, in units of `scale` pixels.
struct SheetLayout {
    // Pattern i, counted from 0, sits in column i % columns and row i / columns.
    int version, count, columns, scale;
    int swatch_x, swatch_y; // top left of the first swatch's first tile
    int pitch_x, pitch_y;   // from one cell to the next
};

constexpr int SHEET_COLUMNS = 10;
constexpr int SHEET_MARGIN = 4;
constexpr int CELL_W = 40, CELL_H = 48;
// The frame is 2 tiles of 16 plus a line on either side, 34. Across, 3 + 34 + 3 fills the 40 of a
// cell; down, the label's 8 rows from LABEL_Y end one unit above the frame.
constexpr int FRAME_X = 3, FRAME_Y = 10, FRAME_SIZE = 34; // in the cell
constexpr int LABEL_Y = 1;
constexpr int TILES = 2;

constexpr uint64_t unit_width(int columns)
{
    return uint64_t(2 * SHEET_MARGIN) + uint64_t(columns) * CELL_W;
}

// Rounds up to whole rows: 23 patterns in 10 columns take 3 rows, so 8 + 3 * 48 = 152 units. An
// empty sheet keeps one row. `columns` must be at least 1.
constexpr uint64_t unit_height(size_t count, int columns)
{
    const uint64_t rows = std::max<uint64_t>(1, (count + columns - 1) / columns);
    return uint64_t(2 * SHEET_MARGIN) + rows * CELL_H;
}

// The most units any layout of a full library takes, at the largest scale.
constexpr uint64_t largest_sheet()
{
    uint64_t most = 0;
    // Each column count is tried because the area does not grow steadily: 10 patterns take 208 x
    // 104 units in 5 columns, 248 x 104 in 6, but 408 x 56 in 10.
    for (int c = 1; c <= MAX_LIBRARY_PATTERNS; ++c)
        most = std::max(most, unit_width(c) * unit_height(MAX_LIBRARY_PATTERNS, c));
    return most * SHEET_MAX_SCALE * SHEET_MAX_SCALE;
}

// Ten patterns in ten columns at scale 2 give "version=1 count=10 columns=10 scale=2 swatch=8,15
// pitch=40,48". parse_layout reads this back, so a change here needs one there.
std::string layout_text(const SheetLayout& l)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "version=%d count=%d columns=%d scale=%d swatch=%d,%d pitch=%d,%d", l.version,
                  l.count, l.columns, l.scale, l.swatch_x, l.swatch_y, l.pitch_x, l.pitch_y);
    return text;
}

bool parse_layout(const std::string& text, SheetLayout& l, std::string& error)
{
    // Except for the version, which has its own test, these starting values lie outside the ranges
    // checked below, so a missing or malformed item is refused like a bad one. Items may come in
    // any order, unknown keys are skipped, and a repeated key takes its last good value.
    l = {0, -1, 0, 0, -1, -1, 0, 0};
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(i, end - i);
        i = end;
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        int a = 0, b = 0;
        char extra;
        // The extra %c catches trailing characters: "40,48" converts two values and is a pair,
        // "40,48x" converts three and is not. As a single, "40,48" also fails, since the comma is
        // taken by %c.
        bool pair = std::sscanf(value.c_str(), "%d,%d%c", &a, &b, &extra) == 2;
        bool single = std::sscanf(value.c_str(), "%d%c", &a, &extra) == 1;
        if (key == "version" && single)
            l.version = a;
        else if (key == "count" && single)
            l.count = a;
        else if (key == "columns" && single)
            l.columns = a;
        else if (key == "scale" && single)
            l.scale = a;
        else if (key == "swatch" && pair)
            l.swatch_x = a, l.swatch_y = b;
        else if (key == "pitch" && pair)
            l.pitch_x = a, l.pitch_y = b;
    }
    // Tested before the ranges, so a sheet of another version gets its own message whatever its
    // other items hold.
    if (l.version != 1) {
        error = "a sheet of a layout this fillib does not know (" + text + ")";
        return false;
    }
    // At least one column keeps read_sheet from dividing by zero, and the upper bounds keep its
    // pixel positions well within 64 bits. A count of 0 is accepted and yields no patterns.
    if (l.count < 0 || l.count > MAX_LIBRARY_PATTERNS || l.columns < 1 ||
        l.columns > MAX_LIBRARY_PATTERNS || l.scale < 1 || l.scale > 64 || l.swatch_x < 0 ||
        l.swatch_y < 0 || l.pitch_x < 16 || l.pitch_y < 16 || l.pitch_x > 4096 ||
        l.pitch_y > 4096 || l.swatch_x > 4096 || l.swatch_y > 4096) {
        error = "a sheet whose layout cannot be read (" + text + ")";
        return false;
    }
    return true;
}

// Samples the middle of each enlarged pixel: at scale 3, pixel 2 is read at offset 2 * 3 + 1 = 7.
// DarkImage::dark checks no bounds, so the caller must know that the tile lies inside the image.
FillPattern pattern_at(const DarkImage& image, uint64_t x0, uint64_t y0, uint64_t scale)
{
    FillPattern pattern = {};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(pattern, x, y,
                              image.dark(x0 + x * scale + scale / 2, y0 + y * scale + scale / 2));
    return pattern;
}

bool same(const FillPattern& a, const FillPattern& b)
{
    return std::equal(a.bytes, a.bytes + 32, b.bytes);
}

// Sheet colours: paper, set pixel, frame, number.
constexpr PngColour SHEET_PALETTE[4] = {{255, 255, 255}, {0, 0, 0}, {150, 150, 150}, {40, 40, 40}};
// Indexes into SHEET_PALETTE; 0 is the paper the canvas starts with. Frame and label lie outside
// the tiles, so their shade does not affect reading back.
constexpr uint8_t SHEET_SET = 1, SHEET_FRAME = 2, SHEET_LABEL = 3;

} // namespace

// read_png passes this to decode_png as its limit, so it must cover every sheet that sheet_export
// can make.
const uint64_t SHEET_MAX_PIXELS = largest_sheet();

void sheet_size(size_t count, int columns, int scale, uint64_t& width, uint64_t& height)
{
    width = unit_width(columns) * static_cast<uint64_t>(scale);
    height = unit_height(count, columns) * static_cast<uint64_t>(scale);
}

int sheet_default_columns(size_t count, int scale)
{
    // An empty library counts as one pattern here, so the result is at least 1.
    const int most = static_cast<int>(std::clamp<size_t>(count, 1, MAX_LIBRARY_PATTERNS));
    // Starts at ten columns, or fewer for a smaller library, and widens only while the sheet is
    // too high.
    for (int columns = std::min(SHEET_COLUMNS, most); columns <= most; ++columns) {
        uint64_t width, height;
        sheet_size(count, columns, scale, width, height);
        if (width >= SHEET_SIDE_LIMIT)
            break; // wider only makes it wider
        if (height < SHEET_SIDE_LIMIT)
            return columns;
    }
    // No layout keeps both sides below the limit: the squarest.
    int best = 1;
    uint64_t best_side = UINT64_MAX;
    for (int columns = 1; columns <= most; ++columns) {
        uint64_t width, height;
        sheet_size(count, columns, scale, width, height);
        // The strict comparison keeps the smallest column count among equals.
        if (std::max(width, height) < best_side)
            best = columns, best_side = std::max(width, height);
    }
    return best;
}

bool sheet_export(std::span<const NumberedPattern> patterns, const SheetOptions& options,
                  std::vector<uint8_t>& out, std::string& error)
{
    const int scale = options.scale;
    if (scale < 1 || scale > SHEET_MAX_SCALE) {
        error = "the scale must be 1 to " + std::to_string(SHEET_MAX_SCALE);
        return false;
    }
    if (patterns.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS)) {
        error = "too many patterns for a sheet";
        return false;
    }
    // 0 is let through: it asks for the default columns.
    if (options.columns < 0 || options.columns > MAX_LIBRARY_PATTERNS) {
        error = "the columns must be 1 to " + std::to_string(MAX_LIBRARY_PATTERNS);
        return false;
    }
    const int count = static_cast<int>(patterns.size());
    // Columns beyond the number of patterns are cut, so 3 patterns with 10 columns asked for make
    // a sheet 3 wide. An empty library still gets one column.
    const int columns = options.columns > 0 ? std::min(options.columns, std::max(count, 1))
                                            : sheet_default_columns(patterns.size(), scale);
    const int unit_w = static_cast<int>(unit_width(columns));
    const int unit_h = static_cast<int>(unit_height(patterns.size(), columns));
    // The sheet at one pixel a unit; scaled as it is written.
    std::vector<uint8_t> canvas(size_t(unit_w) * unit_h, 0);
    auto put = [&](int x, int y, uint8_t colour) { canvas[size_t(y) * unit_w + x] = colour; };
    for (int i = 0; i < count; ++i) {
        int cx = SHEET_MARGIN + (i % columns) * CELL_W, cy = SHEET_MARGIN + (i / columns) * CELL_H;
        std::string label = std::to_string(patterns[i].number);
        // Centres the label at 8 units a digit: "12" is 16 wide and starts (40 - 16) / 2 = 12
        // units into the cell.
        int lx = cx + (CELL_W - 8 * static_cast<int>(label.size())) / 2;
        // At most five digits are drawn, which is the full width of a cell. Without glyphs the
        // swatches stay unnumbered.
        for (size_t k = 0; k < label.size() && k < 5 && options.glyphs != nullptr; ++k) {
            // Glyphs are indexed by character code, one byte a row with the leftmost pixel in the
            // highest bit.
            const uint8_t* glyph = options.glyphs[static_cast<uint8_t>(label[k])];
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx)
                    if (glyph[gy] & (0x80 >> gx))
                        put(lx + 8 * static_cast<int>(k) + gx, cy + LABEL_Y + gy, SHEET_LABEL);
        }
        int fx = cx + FRAME_X, fy = cy + FRAME_Y;
        for (int k = 0; k < FRAME_SIZE; ++k) {
            put(fx + k, fy, SHEET_FRAME);
            put(fx + k, fy + FRAME_SIZE - 1, SHEET_FRAME);
            put(fx, fy + k, SHEET_FRAME);
            put(fx + FRAME_SIZE - 1, fy + k, SHEET_FRAME);
        }
        // The tiles start one unit inside the frame and fill its 32 x 32 interior, so they
        // overwrite none of its lines.
        for (int y = 0; y < 16 * TILES; ++y)
            for (int x = 0; x < 16 * TILES; ++x)
                if (pattern_pixel(patterns[i].pattern, x % 16, y % 16))
                    put(fx + 1 + x, fy + 1 + y, SHEET_SET);
    }
    // The swatch origin is that of the first cell's tiles, 4 + 3 + 1 = 8 across and 4 + 10 + 1 =
    // 15 down. It must follow any change to where the tiles are drawn, or read_sheet samples the
    // wrong pixels.
    SheetLayout layout = {
        1,      count, columns, scale, SHEET_MARGIN + FRAME_X + 1, SHEET_MARGIN + FRAME_Y + 1,
        CELL_W, CELL_H};
    PngWrite w = {unit_w * scale,
                  unit_h * scale,
                  2,
                  SHEET_PALETTE,
                  SHEET_KEYWORD,
                  layout_text(layout),
                  size_t(unit_w) * scale,
                  true,
                  [&](int y, uint8_t* buffer) {
                      // Enlarges by repetition: at scale 3, image rows 0 to 2 all come from canvas
                      // row 0, and columns likewise.
                      const uint8_t* source = canvas.data() + size_t(y / scale) * unit_w;
                      for (int x = 0; x < unit_w * scale; ++x)
                          buffer[x] = source[x / scale];
                  }};
    return encode_png(w, out, error);
}

bool read_sheet(const DarkImage& image, std::vector<FillPattern>& out, std::string& error)
{
    SheetLayout l;
    if (!parse_layout(image.text, l, error))
        return false;
    const auto scale = static_cast<uint64_t>(l.scale);
    // Patterns are gathered here and appended at the end, so a sheet refused halfway leaves `out`
    // as it was.
    std::vector<FillPattern> found;
    for (int i = 0; i < l.count; ++i) {
        // With the layout sheet_export writes, 10 columns and scale 2, i = 11 is in column 1, row
        // 1: x0 = (8 + 40) * 2 = 96 and y0 = (15 + 48) * 2 = 126.
        const uint64_t x0 = (uint64_t(l.swatch_x) + uint64_t(i % l.columns) * l.pitch_x) * scale;
        const uint64_t y0 = (uint64_t(l.swatch_y) + uint64_t(i / l.columns) * l.pitch_y) * scale;
        // All four tiles must fit, since pattern_at reads pixels unchecked.
        if (x0 + 16 * TILES * scale > image.width || y0 + 16 * TILES * scale > image.height) {
            error = "a sheet whose pattern " + std::to_string(i + 1) +
                    " lies outside the image (was it cropped or resized?)";
            return false;
        }
        FillPattern tiles[TILES * TILES];
        // Tiles are numbered left to right, then down: 0 and 1 on top, 2 and 3 below.
        for (int t = 0; t < TILES * TILES; ++t)
            tiles[t] = pattern_at(image, x0 + uint64_t(t % TILES) * 16 * scale,
                                  y0 + uint64_t(t / TILES) * 16 * scale, scale);
        // Each tile's count of others like it: 3 everywhere when untouched; 0 for one
        // tile and 2 for the rest when exactly one was edited.
        int alike[TILES * TILES] = {};
        for (int t = 0; t < TILES * TILES; ++t)
            for (int u = 0; u < TILES * TILES; ++u)
                alike[t] += u != t && same(tiles[t], tiles[u]);
        // Four equal tiles, whether untouched or all edited alike, give the first.
        int taken = alike[0] == TILES * TILES - 1 ? 0 : -1;
        // If only tile 2 was edited the counts are 2, 2, 0, 2, and the tile with 0 is the edit to
        // take. Two tiles edited differently give two zeros, and two edited alike give 1
        // everywhere; neither shows which tile is meant, so both are refused.
        if (taken < 0 && std::count(alike, alike + TILES * TILES, 0) == 1 &&
            std::count(alike, alike + TILES * TILES, TILES * TILES - 2) == TILES * TILES - 1)
            taken = static_cast<int>(std::find(alike, alike + TILES * TILES, 0) - alike);
        if (taken < 0) {
            error = "the sheet's pattern " + std::to_string(i + 1) +
                    ": its tiles were edited differently (edit one tile, or all four alike)";
            return false;
        }
        found.push_back(tiles[taken]);
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}
