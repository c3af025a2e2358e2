// fillib's picture formats. PBM and our patterns share their bit order (leftmost pixel
// in the highest bit, 1 = set = black), so a P4 raster of 16 x 16 is a pattern's 32
// bytes as they stand; XBM mirrors every byte. PNG goes through libpng, in memory.
#include "tools/fillib/formats.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

#include "gfx/font8x8.h"
#include "tools/fillib/pattern_ops.h"

// Turns lists of 16 x 16 patterns into file bytes and file bytes back into patterns, all in
// memory. import_patterns looks at the first bytes and hands the data to one reader; the readers
// append to `out` and return false with a message in `error` on failure. Exporters return bytes,
// or for PNG fill `out`. A sheet is a PNG showing many patterns with their numbers, and its text
// chunk under the key below says where the swatches lie. sheet_export writes that text with
// layout_text, and png_import reads it with parse_layout before sampling pixels.
const char* const SHEET_KEYWORD = "fillib-sheet";

namespace {

// ---- PBM ----------------------------------------------------------------------------

struct Reader {
    // Held by reference, so the bytes must outlive the Reader.
    const std::vector<uint8_t>& data;
    size_t pos;
    bool at_end() const { return pos >= data.size(); }
    // A byte comes back as 0 to 255, so -1 cannot be mistaken for data, and std::isdigit accepts
    // it as EOF.
    int peek() const { return at_end() ? -1 : data[pos]; }
};

// The six characters are spelled out so that the answer does not depend on the locale, as
// std::isspace would. peek()'s -1 at the end counts as no space.
bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_space_and_comments(Reader& r)
{
    while (!r.at_end()) {
        if (is_space(r.peek())) {
            ++r.pos;
        } else if (r.peek() == '#') {
            // Stops on the line end without taking it; the next turn of the outer loop skips it as
            // a space.
            while (!r.at_end() && r.peek() != '\n' && r.peek() != '\r')
                ++r.pos;
        } else {
            break;
        }
    }
}

// A header number; the sizes we take are small, so anything long is refused.
bool read_header_number(Reader& r, int& value)
{
    // Comments may stand before a number as well as spaces, which is how the "# fillib pattern"
    // line of pbm_export gets skipped on the way to the width.
    skip_space_and_comments(r);
    if (r.at_end() || !std::isdigit(r.peek()))
        return false;
    value = 0;
    while (!r.at_end() && std::isdigit(r.peek())) {
        // Tested before each further digit, so value stays at or below 1000009 and the
        // multiplication cannot overflow an int. A failing call can leave value partly filled.
        if (value > 100000)
            return false;
        value = value * 10 + (r.peek() - '0');
        ++r.pos;
    }
    return true;
}

std::string image_name(int n)
{
    return "image " + std::to_string(n);
}

// ---- XBM ----------------------------------------------------------------------------

struct Token {
    // A sign is no part of a NUMBER: "-1" becomes the PUNCT "-" and the NUMBER "1", and xbm_import
    // joins them again.
    enum Kind { WORD, NUMBER, PUNCT } kind;
    std::string text;
};

// C tokens, without comments; numbers keep their spelling (0x1f, 017, 31, -1).
std::vector<Token> c_tokens(const std::vector<uint8_t>& data)
{
    std::vector<Token> tokens;
    size_t i = 0, n = data.size();
    while (i < n) {
        int c = data[i];
        if (is_space(c)) {
            ++i;
        } else if (c == '/' && i + 1 < n && data[i + 1] == '*') {
            size_t end = i + 2;
            while (end + 1 < n && !(data[end] == '*' && data[end + 1] == '/'))
                ++end;
            // With an unclosed comment this lands past n, which ends the outer loop, so the rest
            // of the file is dropped without an error.
            i = end + 2;
        } else if (c == '/' && i + 1 < n && data[i + 1] == '/') {
            while (i < n && data[i] != '\n')
                ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t start = i;
            while (i < n && (std::isalnum(data[i]) || data[i] == '_'))
                ++i;
            tokens.push_back({Token::WORD, std::string(data.begin() + static_cast<long>(start),
                                                       data.begin() + static_cast<long>(i))});
        } else if (std::isdigit(c)) {
            size_t start = i;
            // Letters are taken too, so that 0x1f stays one token. Malformed spellings such as
            // 12ab also come through whole and are left for c_number to refuse.
            while (i < n && (std::isalnum(data[i])))
                ++i;
            tokens.push_back({Token::NUMBER, std::string(data.begin() + static_cast<long>(start),
                                                         data.begin() + static_cast<long>(i))});
        } else {
            tokens.push_back({Token::PUNCT, std::string(1, static_cast<char>(c))});
            ++i;
        }
    }
    return tokens;
}

bool c_number(const std::string& text, long& value)
{
    // The length limit bounds what strtol is given; the longest spelling let through is 12
    // characters.
    if (text.empty() || text.size() > 12)
        return false;
    char* end = nullptr;
    // Base 0 follows C's prefixes: "0x1f" is 31, "017" is 15 and "31" is 31. The whole token has
    // to be used up, so "16u" is refused.
    value = std::strtol(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// The comparison is strict: a name that is just the suffix does not match, so xbm_import is left
// with a prefix of at least one character.
bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() > suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Bit i moves to bit 7 - i: 0x13 (00010011) becomes 0xc8 (11001000). Applying it twice gives the
// byte back.
uint8_t reverse_bits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

// Each character C does not allow becomes an underscore and a leading digit gets one in front:
// "my-fill 2" gives "my_fill_2" and "8x8" gives "_8x8". Different names can therefore end up as
// the same identifier.
std::string c_identifier(const std::string& name)
{
    std::string id;
    for (char c : name)
        id += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (id.empty())
        id = "fill";
    if (std::isdigit(static_cast<unsigned char>(id[0])))
        id = "_" + id;
    return id;
}

// ---- PNG ----------------------------------------------------------------------------

struct PngMemory {
    // One struct serves both directions and is given to libpng twice, as the error pointer and as
    // the I/O pointer. Reading uses `in` and `pos`, writing uses `out`, and the unused pointer is
    // null.
    const std::vector<uint8_t>* in;
    size_t pos;
    std::vector<uint8_t>* out;
    // Filled with a general text before libpng starts, so there is something to report when a step
    // fails without calling png_fail.
    char message[200];
};

// libpng requires that an error handler does not return. The text is copied first, cut to fit if
// long, because after the jump the setjmp branch just returns false and the caller reads the
// message from here.
void png_fail(png_structp png, png_const_charp message)
{
    PngMemory* memory = static_cast<PngMemory*>(png_get_error_ptr(png));
    std::snprintf(memory->message, sizeof memory->message, "%s", message);
    png_longjmp(png, 1);
}

// Given to libpng as its warning handler; without it warnings would be printed to stderr.
void png_quiet(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep data, png_size_t length)
{
    PngMemory* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    // pos never passes the size, so the subtraction cannot wrap, whereas pos + length might.
    // png_error does not return, so the copy below runs only when enough bytes remain.
    if (memory->in->size() - memory->pos < length)
        png_error(png, "the file ends early");
    std::memcpy(data, memory->in->data() + memory->pos, length);
    memory->pos += length;
}

void png_write_memory(png_structp png, png_bytep data, png_size_t length)
{
    PngMemory* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    memory->out->insert(memory->out->end(), data, data + length);
}

// There is nothing to flush in a vector, but a function must be passed: given null, libpng falls
// back to its own flush, which treats the I/O pointer as a stdio FILE.
void png_flush_memory(png_structp) {}

// The sheet's layout, in units of `scale` pixels.
struct SheetLayout {
    int version, count, columns, scale;
    int swatch_x, swatch_y; // top left of the first swatch's first tile
    int pitch_x, pitch_y;   // from one cell to the next
};

// A full row of cells; sheet_export uses fewer columns when there are fewer patterns than this.
constexpr int SHEET_COLUMNS = 10;
constexpr int SHEET_MARGIN = 4;
constexpr int CELL_W = 40, CELL_H = 48;
// The frame is 34 wide because two tiles of 16 need 32 and the border takes one on each side. 3 +
// 34 + 3 fills the cell's width of 40, and starting at 10 leaves room above for a label 8 high.
constexpr int FRAME_X = 3, FRAME_Y = 10, FRAME_SIZE = 34; // in the cell
constexpr int LABEL_Y = 1;
// Tiles each way, so a swatch shows the pattern four times and its seams can be seen. Import
// samples the first tile alone.
constexpr int TILES = 2;

// The largest sheet: every pattern of a full library at the largest scale.
constexpr uint64_t SHEET_MAX_PIXELS =
    uint64_t(2 * SHEET_MARGIN + SHEET_COLUMNS * CELL_W) * SHEET_MAX_SCALE *
    (2 * SHEET_MARGIN + ((MAX_LIBRARY_PATTERNS + SHEET_COLUMNS - 1) / SHEET_COLUMNS) * CELL_H) *
    SHEET_MAX_SCALE;
// An interlaced image is read whole, four bytes a pixel: keep that small.
constexpr uint64_t INTERLACED_MAX_PIXELS = 16u << 20;

// A one-row sheet of three patterns at scale 2 gives "version=1 count=3 columns=3 scale=2
// swatch=8,15 pitch=40,48". The keys must match those in parse_layout, which does not depend on
// their order.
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
    // Each starting value lies outside the range checked below, so a missing key is refused just
    // like a bad one. The text comes from the file and may hold anything.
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
        // Words without "=" are passed over, as are unknown keys and values of the wrong shape. If
        // a key is repeated, the last usable value counts.
        if (eq == std::string::npos)
            continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        int a = 0, b = 0;
        char extra;
        // The extra %c catches trailing text: "8,15" fills two values and is a pair, while "8,15x"
        // fills three and is not. The scan for a single number reads the same first number into a,
        // so a pair keeps its value.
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
    // The version is checked first, so that a sheet of another layout gets its own message instead
    // of a complaint about ranges.
    if (l.version != 1) {
        error = "a sheet of a layout this fillib does not know (" + text + ")";
        return false;
    }
    // A pitch of at least 16 keeps neighbouring swatches from overlapping, and columns of at least
    // 1 keeps png_import from dividing by zero. Whether the swatches fit in the image is checked
    // there, where the size is known.
    if (l.count < 0 || l.count > MAX_LIBRARY_PATTERNS || l.columns < 1 ||
        l.columns > MAX_LIBRARY_PATTERNS || l.scale < 1 || l.scale > 64 || l.swatch_x < 0 ||
        l.swatch_y < 0 || l.pitch_x < 16 || l.pitch_y < 16 || l.pitch_x > 4096 ||
        l.pitch_y > 4096 || l.swatch_x > 4096 || l.swatch_y > 4096) {
        error = "a sheet whose layout cannot be read (" + text + ")";
        return false;
    }
    return true;
}

// What a PNG holds, as far as import cares: its size, which pixels are dark, and the
// sheet layout text if any.
struct DarkImage {
    uint32_t width, height;
    // Rows follow one another without padding, and the lowest bit of a byte comes first, the
    // reverse of a pattern's order. At width 20, pixel (3, 2) is number 43: byte 5, bit 3.
    std::vector<uint8_t> bits; // width * height bits, row by row, 1 = dark
    bool is_sheet;
    std::string layout;
    // Coordinates are not checked, so callers must keep x below width and y below height.
    bool dark(uint64_t x, uint64_t y) const
    {
        uint64_t i = y * width + x;
        return (bits[i / 8] >> (i % 8)) & 1;
    }
};

bool dark_pixel(const png_byte* rgba)
{
    // Transparent is clear; otherwise what is darker than middle grey is set.
    if (rgba[3] < 128)
        return false;
    // The weights add up to 1000, so a grey of level g gives 1000 * g: 127 is dark and 128 is
    // clear. Pure red gives 76245 and is dark; pure green gives 149685 and is clear.
    return 299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2] < 128000;
}

// The texts belong to libpng, so the layout is copied out. If several chunks carry the key, the
// last one is kept.
void look_for_sheet(png_structp png, png_infop info, DarkImage& image)
{
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(png, info, &texts, &count) <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, SHEET_KEYWORD) == 0 && texts[i].text != nullptr) {
            image.is_sheet = true;
            image.layout.assign(texts[i].text, texts[i].text_length);
        }
    }
}

// setjmp lives here, with no C++ object of its own between it and png_read_end.
bool decode_png_rows(png_structp png, png_infop info, png_infop end_info, PngMemory& memory,
                     DarkImage& image, std::vector<png_byte>& row, std::vector<png_byte>& whole)
{
    // A longjmp runs no destructors, which is why the two row buffers are passed in by the caller:
    // they are still freed after a failure.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &memory, png_read_memory);
    // At most 2^20 wide and 2^22 high. libpng applies these limits while reading the header, so
    // they must be set before png_read_info.
    png_set_user_limits(png, 1u << 20, 1u << 22);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    int colour_type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    look_for_sheet(png, info, image);
    uint64_t pixels = uint64_t(width) * height;
    // Refused from the header alone, before any pixel memory is taken. This path does not go
    // through png_fail, so it writes the message itself.
    if (pixels > SHEET_MAX_PIXELS || (interlaced && pixels > INTERLACED_MAX_PIXELS)) {
        std::snprintf(memory.message, sizeof memory.message,
                      "a %u x %u image: neither 16 x 16 nor the size of a sheet", unsigned(width),
                      unsigned(height));
        return false;
    }
    // The requests from here to png_read_update_info turn every colour type and depth into four
    // bytes a pixel, red, green, blue and alpha, which is what dark_pixel reads. They must come
    // after png_read_info and before the update.
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Opaque alpha is added just where neither the colour type nor a tRNS chunk supplies one;
    // otherwise a pixel would have five bytes.
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // keep_row steps through the row by four bytes a pixel, and both buffers are sized that way,
    // so any other row length must stop here.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected pixel layout");
    image.width = width;
    image.height = height;
    // Rounded up to whole bytes and cleared, since keep_row sets bits and never clears them. 256
    // pixels take 32 bytes.
    image.bits.assign(static_cast<size_t>((pixels + 7) / 8), 0);
    auto keep_row = [&image](uint32_t y, const png_byte* rgba) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (dark_pixel(rgba + 4 * size_t(x))) {
                uint64_t i = uint64_t(y) * image.width + x;
                image.bits[i / 8] = static_cast<uint8_t>(image.bits[i / 8] | (1 << (i % 8)));
            }
        }
    };
    if (passes > 1) {
        whole.assign(size_t(width) * 4 * height, 0);
        // Each pass fills in some of the pixels and leaves the others as earlier passes set them,
        // so the whole image has to stay in memory until the last pass is done.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y)
                png_read_row(png, whole.data() + size_t(y) * width * 4, nullptr);
        for (uint32_t y = 0; y < height; ++y)
            keep_row(y, whole.data() + size_t(y) * width * 4);
    } else {
        row.assign(size_t(width) * 4, 0);
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            keep_row(y, row.data());
        }
    }
    png_read_end(png, end_info);
    // Text chunks may also follow the pixels; those arrive in end_info. One found before the
    // pixels takes precedence.
    if (!image.is_sheet)
        look_for_sheet(png, end_info, image);
    return true;
}

bool decode_png(const std::vector<uint8_t>& data, DarkImage& image, std::string& error)
{
    image = {0, 0, {}, false, ""};
    // pos starts at 0 although the signature is checked separately below, because libpng reads
    // those eight bytes again itself.
    PngMemory memory = {&data, 0, nullptr, "not a PNG file"};
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &memory, png_fail, png_quiet);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    // Declared outside the function that calls setjmp, so that they are destroyed normally whether
    // it succeeds or fails.
    std::vector<png_byte> row, whole;
    bool ok = info != nullptr && end_info != nullptr &&
              decode_png_rows(png, info, end_info, memory, image, row, whole);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                            end_info != nullptr ? &end_info : nullptr);
    if (!ok)
        error = memory.message;
    return ok;
}

// Takes one sample from the middle of each enlarged pixel. At scale 3, column 5 is read at x0 + 15
// + 1; at scale 1 the half is 0 and each pixel is read directly. The caller must have checked that
// 16 * scale pixels fit both ways.
FillPattern pattern_at(const DarkImage& image, uint64_t x0, uint64_t y0, uint64_t scale)
{
    FillPattern pattern = {};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(pattern, x, y,
                              image.dark(x0 + x * scale + scale / 2, y0 + y * scale + scale / 2));
    return pattern;
}

struct PngWrite {
    int width, height, depth;
    // Neither this nor `layout` is owned; both must stay alive until encode_png returns.
    const png_color* palette;
    int palette_size;
    const std::string* layout; // the sheet's text chunk, or null
};

// setjmp lives here; `rows` yields row y into `buffer` (one byte a pixel, or packed
// when depth is 8 / pixels per byte already).
template <typename Rows>
bool encode_png_rows(png_structp png, png_infop info, const PngWrite& w, PngMemory& memory,
                     std::vector<png_byte>& buffer, Rows rows, bool pack)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &memory, png_write_memory, png_flush_memory);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height),
                 w.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, w.palette, w.palette_size);
    png_text text;
    std::memset(&text, 0, sizeof text);
    // Set before png_write_info, so the text goes out ahead of the pixels. The casts are there
    // because png_text has non-const pointers; libpng makes its own copy.
    if (w.layout != nullptr) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(SHEET_KEYWORD);
        text.text = const_cast<char*>(w.layout->c_str());
        text.text_length = w.layout->size();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // With packing on, `rows` writes one palette index a byte and libpng squeezes them to the bit
    // depth. Without it, the buffer must already hold packed bits.
    if (pack)
        png_set_packing(png);
    for (int y = 0; y < w.height; ++y) {
        rows(y, buffer.data());
        png_write_row(png, buffer.data());
    }
    png_write_end(png, info);
    return true;
}

// row_bytes must cover everything `rows` writes for one row: a byte a pixel when pack is true, the
// packed length otherwise. The output is emptied first, and after a failure it may hold the
// beginning of a file.
template <typename Rows>
bool encode_png(const PngWrite& w, std::vector<uint8_t>& out, std::string& error, size_t row_bytes,
                Rows rows, bool pack)
{
    out.clear();
    PngMemory memory = {nullptr, 0, &out, "PNG could not be made"};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &memory, png_fail, png_quiet);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> buffer(row_bytes, 0);
    bool ok = info != nullptr && encode_png_rows(png, info, w, memory, buffer, rows, pack);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok)
        error = memory.message;
    return ok;
}

// Index 0 is white and 1 is black, so a pattern's bits are palette indices without any change.
const png_color BLACK_ON_WHITE[2] = {{255, 255, 255}, {0, 0, 0}};
// Sheet colours: paper, set pixel, frame, number.
const png_color SHEET_PALETTE[4] = {{255, 255, 255}, {0, 0, 0}, {150, 150, 150}, {40, 40, 40}};
// Indices into the palette above. The canvas holds these values, with 0 for paper, so both must be
// changed together.
constexpr uint8_t SHEET_SET = 1, SHEET_FRAME = 2, SHEET_LABEL = 3;

} // namespace

// Images simply follow one another in one file. The number is kept as a comment, which pbm_import
// skips. The newline after "16 16" is the single whitespace character that must come before the
// raster.
std::vector<uint8_t> pbm_export(const std::vector<NumberedPattern>& patterns)
{
    std::vector<uint8_t> out;
    for (const NumberedPattern& p : patterns) {
        std::string header = "P4\n# fillib pattern " + std::to_string(p.number) + "\n16 16\n";
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), p.pattern.bytes, p.pattern.bytes + 32);
    }
    return out;
}

// Patterns are appended as they are read, so when the third image is bad, the first two are
// already in `out` although the result is false.
bool pbm_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out, std::string& error)
{
    Reader r = {data, 0};
    int image = 0;
    skip_space_and_comments(r);
    if (r.at_end()) {
        error = "not a PBM file: no image";
        return false;
    }
    while (!r.at_end()) {
        ++image;
        if (r.pos + 2 > data.size() || data[r.pos] != 'P' ||
            (data[r.pos + 1] != '1' && data[r.pos + 1] != '4')) {
            error = image == 1 ? "not a PBM file (P1 or P4)"
                               : image_name(image) + ": not a PBM image (P1 or P4)";
            return false;
        }
        bool plain = data[r.pos + 1] == '1';
        r.pos += 2;
        int width = 0, height = 0;
        if (!read_header_number(r, width) || !read_header_number(r, height)) {
            error = image_name(image) + ": its header cannot be read";
            return false;
        }
        if (width != 16 || height != 16) {
            error = image_name(image) + ": " + std::to_string(width) + " x " +
                    std::to_string(height) + ", not 16 x 16";
            return false;
        }
        FillPattern pattern = {};
        if (plain) {
            for (int i = 0; i < 256; ++i) {
                // Plain pixels may stand together or apart, with comments between them, so each is
                // taken as one character and not as a number.
                skip_space_and_comments(r);
                if (r.at_end() || (r.peek() != '0' && r.peek() != '1')) {
                    error = image_name(image) + ": " +
                            (r.at_end() ? std::string("the pixels end early")
                                        : std::string("a pixel is not 0 or 1"));
                    return false;
                }
                // Pixels run row by row: number 37 is x = 5, y = 2.
                set_pattern_pixel(pattern, i % 16, i / 16, r.peek() == '1');
                ++r.pos;
            }
        } else {
            // One whitespace character ends the header, then the raster.
            if (r.at_end() || !is_space(r.peek())) {
                error = image_name(image) + ": its header cannot be read";
                return false;
            }
            // Exactly one character is skipped, and comments are not looked for, because the first
            // raster byte may itself equal a space or '#'.
            ++r.pos;
            if (data.size() - r.pos < 32) {
                error = image_name(image) + ": the pixels end early";
                return false;
            }
            std::memcpy(pattern.bytes, data.data() + r.pos, 32);
            r.pos += 32;
        }
        // Skipping the whitespace that follows also lets a trailing newline end the file instead
        // of counting as the start of another image.
        out.push_back(pattern);
        // Images follow one another directly; whitespace between them is let pass.
        while (!r.at_end() && is_space(r.peek()))
            ++r.pos;
    }
    return true;
}

std::vector<uint8_t> xbm_export(const std::vector<NumberedPattern>& patterns,
                                const std::string& name)
{
    std::string base = c_identifier(name), text;
    for (const NumberedPattern& p : patterns) {
        // The number sets the names within one file apart, so patterns sharing a number would
        // declare the same array twice. With base "fill" and number 3 the array is fill_3_bits.
        std::string id = base + "_" + std::to_string(p.number);
        text += "#define " + id + "_width 16\n#define " + id + "_height 16\nstatic unsigned char " +
                id + "_bits[] = {";
        for (int i = 0; i < 32; ++i) {
            char hex[8];
            // XBM puts the leftmost pixel in the lowest bit, so 0x80 is written as 0x01.
            std::snprintf(hex, sizeof hex, "0x%02x", reverse_bits(p.pattern.bytes[i]));
            text += (i % 12 == 0 ? "\n   " : " ");
            text += hex;
            if (i < 31)
                text += ",";
        }
        text += " };\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool xbm_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out, std::string& error)
{
    std::vector<Token> t = c_tokens(data);
    // Filled as the tokens go by, so an array's sizes must be defined above it; a name defined
    // again takes the newer value.
    std::map<std::string, long> defines;
    size_t found = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::PUNCT && t[i].text == "#" && i + 3 < t.size() &&
            t[i + 1].text == "define" && t[i + 2].kind == Token::WORD &&
            t[i + 3].kind == Token::NUMBER) {
            long value;
            if (c_number(t[i + 3].text, value))
                defines[t[i + 2].text] = value;
            // Three here and one from the loop step over the four tokens of the define.
            i += 3;
            continue;
        }
        if (t[i].kind != Token::WORD || !ends_with(t[i].text, "_bits"))
            continue;
        // The element type, among the words that come before the name.
        bool shorts = false;
        // Looks back over at most four tokens, enough for "static unsigned short int"; k > 0 stops
        // it at the start of the file.
        for (size_t k = i; k > 0 && k + 4 > i; --k)
            if (t[k - 1].text == "short")
                shorts = true;
        // Drops the five characters of "_bits": fill_3_bits leads to fill_3_width and
        // fill_3_height.
        std::string prefix = t[i].text.substr(0, t[i].text.size() - 5);
        size_t j = i + 1;
        // Passes over the brackets and the equals sign. Reaching ";" first means the name has no
        // list of values here, so it is ignored and not treated as an error.
        while (j < t.size() && t[j].text != "{" && t[j].text != ";")
            ++j;
        if (j >= t.size() || t[j].text != "{")
            continue;
        auto width = defines.find(prefix + "_width"), height = defines.find(prefix + "_height");
        if (width == defines.end() || height == defines.end()) {
            error = t[i].text + ": no " + prefix + "_width and " + prefix + "_height";
            return false;
        }
        if (width->second != 16 || height->second != 16) {
            error = t[i].text + ": " + std::to_string(width->second) + " x " +
                    std::to_string(height->second) + ", not 16 x 16";
            return false;
        }
        std::vector<long> values;
        for (++j; j < t.size() && t[j].text != "}"; ++j) {
            // Commas are skipped wherever they stand, so one after the last value does no harm.
            if (t[j].text == ",")
                continue;
            bool negative = false;
            if (t[j].text == "-" && j + 1 < t.size()) {
                negative = true;
                ++j;
            }
            long value;
            if (t[j].kind != Token::NUMBER || !c_number(t[j].text, value)) {
                error = t[i].text + ": \"" + t[j].text + "\" is not a number";
                return false;
            }
            values.push_back(negative ? -value : value);
            // Stops a huge array from filling memory. 65 values match neither wanted count, so the
            // check below reports them.
            if (values.size() > 64)
                break;
        }
        if (j >= t.size()) {
            error = t[i].text + ": the array does not end";
            return false;
        }
        // An array of shorts has one value a row, an array of chars two.
        size_t wanted = shorts ? 16 : 32;
        if (values.size() != wanted) {
            error = t[i].text + ": " + std::to_string(values.size()) + " values, not " +
                    std::to_string(wanted);
            return false;
        }
        FillPattern pattern = {};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // For x = 10, y = 3, bytes use values[7] and bit 2, shorts use values[3] and bit
                // 10. A signed value works as well: -128 has bit 7 set and bits 0 to 6 clear, like
                // 0x80.
                long v = shorts ? values[y] : values[2 * y + x / 8];
                int bit = shorts ? x : x % 8;
                set_pattern_pixel(pattern, x, y, (v >> bit) & 1);
            }
        }
        out.push_back(pattern);
        ++found;
        // Continues after the closing brace, so one file can hold several arrays.
        i = j;
    }
    if (found == 0) {
        error = "no XBM bitmap found";
        return false;
    }
    return true;
}

// The rows are two ready-packed bytes each, so encode_png is called without packing and no bit is
// moved.
bool png_export(const FillPattern& pattern, std::vector<uint8_t>& out, std::string& error)
{
    PngWrite w = {16, 16, 1, BLACK_ON_WHITE, 2, nullptr};
    // A one-bit palette row packs the leftmost pixel highest, as a pattern row does.
    auto rows = [&pattern](int y, png_byte* buffer) {
        buffer[0] = pattern.bytes[2 * y];
        buffer[1] = pattern.bytes[2 * y + 1];
    };
    return encode_png(w, out, error, 2, rows, false);
}

bool sheet_export(const std::vector<NumberedPattern>& patterns, int scale,
                  std::vector<uint8_t>& out, std::string& error)
{
    if (scale < 1 || scale > SHEET_MAX_SCALE) {
        error = "the scale must be 1 to " + std::to_string(SHEET_MAX_SCALE);
        return false;
    }
    if (patterns.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS)) {
        error = "too many patterns for a sheet";
        return false;
    }
    int count = static_cast<int>(patterns.size());
    // 3 patterns make a single row of 3 columns; 23 make 10 columns and (23 + 9) / 10 = 3 rows. An
    // empty list still gives one blank cell, since an image needs a size.
    int columns = std::clamp(count, 1, SHEET_COLUMNS);
    int rows = std::max(1, (count + columns - 1) / columns);
    // 23 patterns take 8 + 10 * 40 = 408 by 8 + 3 * 48 = 152 units, which at scale 2 is an image
    // of 816 x 304 pixels.
    int unit_w = 2 * SHEET_MARGIN + columns * CELL_W, unit_h = 2 * SHEET_MARGIN + rows * CELL_H;
    // The sheet at one pixel a unit; scaled as it is written.
    std::vector<uint8_t> canvas(size_t(unit_w) * unit_h, 0);
    auto put = [&](int x, int y, uint8_t colour) { canvas[size_t(y) * unit_w + x] = colour; };
    for (int i = 0; i < count; ++i) {
        int cx = SHEET_MARGIN + (i % columns) * CELL_W, cy = SHEET_MARGIN + (i / columns) * CELL_H;
        std::string label = std::to_string(patterns[i].number);
        // Centres the digits, 8 units each: one digit starts 16 units into the cell, and five fill
        // its 40.
        int lx = cx + (CELL_W - 8 * static_cast<int>(label.size())) / 2;
        for (size_t k = 0; k < label.size() && k < 5; ++k) {
            const uint8_t* glyph = font8x8[static_cast<uint8_t>(label[k])];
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
        // Wrapping at 16 repeats the pattern over both tiles. The + 1 keeps it inside the frame,
        // whose lines are at offsets 0 and 33.
        for (int y = 0; y < 16 * TILES; ++y)
            for (int x = 0; x < 16 * TILES; ++x)
                if (pattern_pixel(patterns[i].pattern, x % 16, y % 16))
                    put(fx + 1 + x, fy + 1 + y, SHEET_SET);
    }
    // The swatch origin is where the loop above puts the first pattern's top left pixel: 4 + 3 + 1
    // = 8 across and 4 + 10 + 1 = 15 down. Positions are in units, so the reader has to multiply
    // them by the scale.
    SheetLayout layout = {
        1,      count, columns, scale, SHEET_MARGIN + FRAME_X + 1, SHEET_MARGIN + FRAME_Y + 1,
        CELL_W, CELL_H};
    std::string text = layout_text(layout);
    // Depth 2 gives just the four palette entries. The text is passed by address and must live
    // until encode_png has returned.
    PngWrite w = {unit_w * scale, unit_h * scale, 2, SHEET_PALETTE, 4, &text};
    // Enlarges by repetition: at scale 2, output rows 0 and 1 both come from canvas row 0, and so
    // do pixels within a row. The canvas itself never grows with the scale.
    auto row_of = [&](int y, png_byte* buffer) {
        const uint8_t* source = canvas.data() + size_t(y / scale) * unit_w;
        for (int x = 0; x < unit_w * scale; ++x)
            buffer[x] = source[x / scale];
    };
    return encode_png(w, out, error, size_t(unit_w) * scale, row_of, true);
}

bool png_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out, std::string& error)
{
    DarkImage image;
    if (!decode_png(data, image, error))
        return false;
    if (image.is_sheet) {
        SheetLayout l;
        if (!parse_layout(image.layout, l, error))
            return false;
        // Patterns are gathered here first, so that a sheet failing halfway leaves `out`
        // untouched.
        std::vector<FillPattern> found;
        for (int i = 0; i < l.count; ++i) {
            // The arithmetic is in 64 bits. On a sheet of 10 columns at scale 2, i = 12 is column
            // 2, row 1: x0 = (8 + 2 * 40) * 2 = 176 and y0 = (15 + 48) * 2 = 126.
            uint64_t x0 = (uint64_t(l.swatch_x) + uint64_t(i % l.columns) * l.pitch_x) * l.scale;
            uint64_t y0 = (uint64_t(l.swatch_y) + uint64_t(i / l.columns) * l.pitch_y) * l.scale;
            // The whole first tile must lie inside the image, as pattern_at and dark() do no
            // checks. At scale 2 that is 32 pixels each way from the corner.
            if (x0 + 16 * uint64_t(l.scale) > image.width ||
                y0 + 16 * uint64_t(l.scale) > image.height) {
                error = "a sheet whose pattern " + std::to_string(i + 1) +
                        " lies outside the image (was it cropped or resized?)";
                return false;
            }
            found.push_back(pattern_at(image, x0, y0, static_cast<uint64_t>(l.scale)));
        }
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }
    // Without a layout text there is no scale to go by, so an enlarged picture of a single pattern
    // is refused.
    if (image.width != 16 || image.height != 16) {
        error = "a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " image: neither 16 x 16 nor a sheet made by fillib";
        return false;
    }
    out.push_back(pattern_at(image, 0, 0, 1));
    return true;
}

// The content decides, not a file name. The fixed signatures are tried first, because the XBM test
// is a loose search for a piece of text.
bool import_patterns(const std::vector<uint8_t>& data, std::vector<FillPattern>& out,
                     std::string& error)
{
    if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0)
        return png_import(data, out, error);
    if (data.size() >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4'))
        return pbm_import(data, out, error);
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '2' && data[1] <= '7') {
        error = "a PGM, PPM or PAM image: only PBM (P1, P4) holds one-bit patterns";
        return false;
    }
    // Only the first 65536 bytes are searched for the marker, which limits the copy made of a
    // large file; xbm_import then gets all the data.
    std::string text(data.begin(),
                     data.begin() + static_cast<long>(std::min<size_t>(data.size(), 1 << 16)));
    if (text.find("_bits") != std::string::npos)
        return xbm_import(data, out, error);
    error = "not a PBM, XBM or PNG file";
    return false;
}
