// The one-bit Windows bitmap. Our patterns and a one-bit bitmap's rows share their bit order
// (leftmost pixel in the highest bit), so only the row order and padding differ.
#include "formats/windows_bitmap.h"

#include "formats/picture_format.h"

#include <algorithm>

namespace {

// Writes a pattern as an uncompressed one-bit bitmap, and reads bitmaps of 1 to 32 bits a pixel
// back into an image of set and clear pixels. Reading goes in stages: header, masks or palette,
// rows (run-length ones unpacked first), a colour for each pixel, and last the choice of which
// colours count as set. Each stage checks the file's length before it reads, because the byte
// readers do no checking of their own. The format table at the end ties both directions to the
// program through two thin adapters.
constexpr uint32_t FILE_HEADER = 14, INFO_HEADER = 40, PALETTE = 8;
// A row of 16 one-bit pixels fills 2 bytes, and the format pads rows to a multiple of 4.
constexpr uint32_t ROW_BYTES = 4;

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The lowest byte comes first, so the loop runs from the last byte down. Nothing is checked here:
// the caller must have made sure that at + bytes lies within the data.
uint32_t get_le(std::span<const uint8_t> data, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | data[at + static_cast<size_t>(i)];
    return v;
}

} // namespace

std::vector<uint8_t> windows_bitmap_export(const FillPattern& pattern)
{
    // With 16 rows of 4 bytes the pixels take 64 bytes; they start at 14 + 40 + 8 = 62, so the
    // file is 126 bytes long.
    uint32_t pixels = ROW_BYTES * PATTERN_SIDE;
    uint32_t offset = FILE_HEADER + INFO_HEADER + PALETTE;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put_le(out, offset + pixels, 4);
    put_le(out, 0, 4);
    put_le(out, offset, 4);
    put_le(out, INFO_HEADER, 4);
    put_le(out, PATTERN_SIDE, 4); // width
    put_le(out, PATTERN_SIDE, 4); // height, positive: bottom-up
    put_le(out, 1, 2);            // planes
    put_le(out, 1, 2);            // bits a pixel
    put_le(out, 0, 4);            // no compression
    put_le(out, pixels, 4);
    put_le(out, 2835, 4); // 72 dots an inch, both ways
    put_le(out, 2835, 4);
    put_le(out, 2, 4); // colours used
    put_le(out, 2, 4); // colours important
    // Entries are blue, green, red and a zero byte. Entry 0 is white and entry 1 black, so a set
    // bit of the pattern shows black without any inversion.
    out.insert(out.end(), {255, 255, 255, 0, 0, 0, 0, 0});
    // The height above is positive, so the bottom row must come first. Two pattern bytes and two
    // zero bytes make up each padded row.
    for (int y = PATTERN_SIDE - 1; y >= 0; --y)
        out.insert(out.end(), {pattern.bytes[2 * y], pattern.bytes[2 * y + 1], 0, 0});
    return out;
}

// Only the two signature bytes are tested; windows_bitmap_import checks the length and the header
// itself.
bool is_windows_bitmap(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

namespace {

// One channel of a bit-field pixel, scaled to 0..255; `none` where the mask is empty.
uint8_t channel(uint32_t pixel, uint32_t mask, uint8_t none)
{
    // An empty mask has to leave here, since the search for its lowest bit below would never end.
    if (mask == 0)
        return none;
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const uint32_t top = mask >> shift;
    // 64 bits, because a wide mask times 255 would overflow 32. With the five-bit mask 0x7c00,
    // pixel 0x4210 gives 16, and 16 * 255 / 31 = 131; the full 31 gives 255.
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>(value * 255 / top);
}

// Puts palette index `index` at (x, y) of uncompressed rows of `bits` (4 or 8) a pixel.
void put_index(std::vector<uint8_t>& rows, size_t stride, int bits, int x, int y, uint8_t index)
{
    // With 4 bits a pixel two pixels share a byte, the left one in the high half: x = 5 lands in
    // the low half of byte 2. The other half is kept. The caller checks that x and y are inside
    // the picture.
    uint8_t& byte = rows[stride * size_t(y) + size_t(x) * size_t(bits) / 8];
    if (bits == 8)
        byte = index;
    else
        byte = static_cast<uint8_t>(x % 2 == 0 ? (byte & 0x0f) | (index << 4)
                                               : (byte & 0xf0) | (index & 0x0f));
}

// The run-length pixels of an RLE8 or RLE4 bitmap (rows bottom-up, as stored), unpacked;
// pixels it leaves out are colour 0. Runs past a row's end or the picture's are refused.
bool unpack_runs(std::span<const uint8_t> in, int bits, int width, int height, size_t stride,
                 std::vector<uint8_t>& rows, std::string& error)
{
    rows.assign(stride * size_t(height), 0);
    int x = 0, y = 0;
    size_t at = 0;
    const char* const overrun = "a run-length Windows bitmap whose runs pass its picture";
    for (;;) {
        // `at` never passes in.size(), so this unsigned subtraction cannot wrap; each read below
        // keeps it that way.
        if (in.size() - at < 2) {
            error = "the Windows bitmap's pixels end early";
            return false;
        }
        const int count = in[at], value = in[at + 1];
        at += 2;
        if (count > 0) {
            if (y >= height || x + count > width) {
                error = overrun;
                return false;
            }
            // In RLE4 the value byte holds two colours that take turns, high half first: count 5
            // with value 0x37 gives 3, 7, 3, 7, 3.
            for (int i = 0; i < count; ++i, ++x)
                put_index(rows, stride, bits, x, y,
                          static_cast<uint8_t>(bits == 8    ? value
                                               : i % 2 == 0 ? value >> 4
                                                            : value & 0x0f));
            continue;
        }
        if (value == 0) { // end of the row
            x = 0;
            ++y;
        } else if (value == 1) { // end of the picture
            return true;
        } else if (value == 2) { // a move right and up
            if (in.size() - at < 2) {
                error = "the Windows bitmap's pixels end early";
                return false;
            }
            x += in[at];
            y += in[at + 1];
            at += 2;
            // Standing exactly at the right edge or just past the last row is allowed, as an end
            // marker may follow. A run that tries to draw from there is refused by its own check.
            if (x > width || y > height) {
                error = overrun;
                return false;
            }
        } else { // `value` pixels as they are, padded to a whole 16-bit word
            // Five RLE4 pixels take 3 bytes and one of padding; five RLE8 pixels take 5 and one.
            const size_t bytes = bits == 8 ? size_t(value) : (size_t(value) + 1) / 2;
            if (y >= height || x + value > width) {
                error = overrun;
                return false;
            }
            if (in.size() - at < bytes) {
                error = "the Windows bitmap's pixels end early";
                return false;
            }
            for (int i = 0; i < value; ++i, ++x) {
                const uint8_t b = in[at + size_t(i) * size_t(bits) / 8];
                put_index(rows, stride, bits, x, y,
                          static_cast<uint8_t>(bits == 8    ? b
                                               : i % 2 == 0 ? b >> 4
                                                            : b & 0x0f));
            }
            at += bytes;
            // A missing padding byte is not an error here; the next turn of the loop then finds
            // too little data and reports it.
            if (bytes % 2 != 0 && at < in.size())
                ++at;
        }
        // y may equal height after the last row's end marker, when the end of the picture is still
        // to come. One row more is too many.
        if (y > height) {
            error = overrun;
            return false;
        }
    }
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// The weights add up to 1000, so the result runs from 0 to 255000. It serves only to compare two
// colours with each other, and alpha plays no part.
int luma_of(Rgba c)
{
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

} // namespace

// The image is written only once every check on the file has passed, so a refusal leaves it as it
// was. The note is filled only when a bitmap of more than two colours had to be reduced by the
// luma rule.
bool windows_bitmap_import(std::span<const uint8_t> data, OneBitImage& image, std::string& note,
                           std::string& error)
{
    note.clear();
    if (!is_windows_bitmap(data) || data.size() < FILE_HEADER + 16) {
        error = "not a Windows bitmap";
        return false;
    }
    uint32_t offset = get_le(data, 10, 4), header = get_le(data, 14, 4);
    // The 12-byte header has 16-bit unsigned sides, no compression field and palette entries of 3
    // bytes, so it is read apart from the longer ones.
    bool core = header == 12;
    if (!core && (header < INFO_HEADER || header > 1024)) {
        error = "a Windows bitmap with a header of " + std::to_string(header) +
                " bytes, which fillib does not know";
        return false;
    }
    if (data.size() < FILE_HEADER + header) {
        error = "the Windows bitmap ends inside its header";
        return false;
    }
    // 64 bits wide, so that negating the lowest 32-bit height below cannot overflow; the size
    // check then refuses it.
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    if (core) {
        width = get_le(data, 18, 2);
        height = get_le(data, 20, 2);
        bits = get_le(data, 24, 2);
    } else {
        width = static_cast<int32_t>(get_le(data, 18, 4));
        height = static_cast<int32_t>(get_le(data, 22, 4));
        bits = get_le(data, 28, 2);
        compression = get_le(data, 30, 4);
        colours = get_le(data, 46, 4);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "a Windows bitmap of " + std::to_string(bits) +
                " bits a pixel: import takes those of 1, 4, 8, 16, 24 or 32";
        return false;
    }
    // Bit fields: the masks follow a 40-byte header, or are part of a longer one.
    constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3,
                       BI_ALPHABITFIELDS = 6;
    const bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    const bool run_length =
        (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4);
    if (!(compression == BI_RGB || run_length || (fields && (bits == 16 || bits == 32)))) {
        error = "a Windows bitmap compressed in a way fillib does not read (it reads "
                "uncompressed ones, and run-length ones of 4 and 8 bits)";
        return false;
    }
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    size_t palette = FILE_HEADER + header;
    if (fields) {
        const uint32_t count = compression == BI_ALPHABITFIELDS ? 4 : 3;
        size_t at = FILE_HEADER + INFO_HEADER;
        if (header == INFO_HEADER)
            palette += 4 * count;
        if (data.size() < at + 4 * count) {
            error = "the Windows bitmap ends inside its colour masks";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            masks[i] = get_le(data, at + 4 * i, 4);
        // A header of 56 bytes or more has the alpha mask as its fourth, at 54 + 12 = 66. It ends
        // at byte 70, inside the header whose length was checked above.
        if (header >= 56 && count == 3)
            masks[3] = get_le(data, at + 12, 4);
    } else if (bits == 16) {
        // The alpha mask stays 0 here and for 24 and 32 bits without fields, which makes channel
        // return 255: such pixels are opaque.
        masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f; // 5 bits each
    } else if (bits >= 24) {
        masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff; // the fourth byte unused
    }
    // A negative height marks rows stored from the top down; the sign is kept here before it is
    // dropped.
    bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || width > 10000 || height > 10000) {
        error = "a Windows bitmap of a size that cannot be read";
        return false;
    }
    if (!tile_size_ok(static_cast<int>(width), static_cast<int>(height), error))
        return false;
    // The palette of an indexed bitmap: the colours it gives, at most 2^bits.
    std::vector<Rgba> table;
    if (bits <= 8) {
        const uint32_t entry = core ? 3 : 4, most = 1u << bits;
        // A count of 0 means the full palette, and a count too large is cut to it: 256 entries at
        // 8 bits.
        if (colours == 0 || colours > most)
            colours = most;
        if (data.size() < palette || (data.size() - palette) / entry < (bits == 1 ? 2 : 1)) {
            error = "a Windows bitmap without its palette";
            return false;
        }
        // A palette cut short by the end of the file is kept as far as it goes; a pixel that names
        // a colour beyond it is refused later.
        colours =
            std::min<uint32_t>(colours, static_cast<uint32_t>((data.size() - palette) / entry));
        // Both entries must exist even if the pixels use only one, because the choice of the set
        // colour compares the two.
        if (bits == 1 && colours < 2) {
            error = "a Windows bitmap without its two palette colours";
            return false;
        }
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* c = &data[palette + entry * i];
            // Entries are stored blue first. A fourth byte, where there is one, is ignored and the
            // colour taken as opaque.
            table.push_back({c[2], c[1], c[0], 255});
        }
    }
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    // Must come before subspan, which is undefined for an offset past the end.
    if (offset > data.size()) {
        error = "the Windows bitmap's pixels end early";
        return false;
    }
    // Run-length pixels are unpacked into the rows an uncompressed bitmap holds.
    std::vector<uint8_t> unpacked;
    std::span<const uint8_t> rows = data.subspan(offset);
    if (run_length) {
        if (top_down) {
            error = "a run-length Windows bitmap stored top-down, which cannot be";
            return false;
        }
        if (!unpack_runs(rows, bits, int(width), int(height), stride, unpacked, error))
            return false;
        // From here on the span looks into `unpacked`, which must therefore outlive the pixel
        // loop. Its rows are bottom-up too, so the loop treats both kinds alike.
        rows = unpacked;
    }
    if (rows.size() < stride * size_t(height)) {
        error = "the Windows bitmap's pixels end early";
        return false;
    }
    std::vector<Rgba> pixels;
    std::vector<uint8_t> indices; // of a one-bit bitmap
    for (int64_t y = 0; y < height; ++y) {
        // y counts from the top of the picture; in a bottom-up file row 0 is the last one stored.
        const uint8_t* row = rows.data() + stride * size_t(top_down ? y : height - 1 - y);
        for (int64_t x = 0; x < width; ++x) {
            if (bits <= 8) {
                const size_t bit = size_t(x) * bits;
                // The leftmost pixel sits in the highest bits. For x = 3 at 4 bits, bit is 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, its low half.
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= table.size()) {
                    error = "a Windows bitmap whose pixel names colour " + std::to_string(index) +
                            " of a palette of " + std::to_string(table.size());
                    return false;
                }
                pixels.push_back(table[index]);
                indices.push_back(static_cast<uint8_t>(index));
                continue;
            }
            const uint32_t pixel = get_le({row, stride}, size_t(x) * bits / 8, int(bits / 8));
            pixels.push_back({channel(pixel, masks[0], 0), channel(pixel, masks[1], 0),
                              channel(pixel, masks[2], 0), channel(pixel, masks[3], 255)});
        }
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(pixels.size(), 0);
    // A one-bit bitmap: its darker palette colour is set, used or not (entry 1 when both
    // are alike). Others of two colours: the darker of the two, the opaque one when only
    // one is; a bitmap of one colour or more than two by the rule PNG's pixels follow.
    if (bits == 1) {
        // Pixels are matched by index and not by colour, as both entries may be the same colour.
        // For a bitmap from windows_bitmap_export entry 0 is white and entry 1 black, so 1 is set
        // and the pattern comes back as it was.
        const int set_index = luma_of(table[1]) > luma_of(table[0]) ? 0 : 1;
        for (size_t i = 0; i < pixels.size(); ++i)
            image.pixels[i] = indices[i] == set_index ? 1 : 0;
        return true;
    }
    std::vector<Rgba> used;
    // Collecting stops at three colours, enough to tell one, two and more apart, and keeps the
    // search short. Alpha counts, so the same colour at two opacities is two colours.
    for (const Rgba& c : pixels)
        if (used.size() <= 2 && std::find(used.begin(), used.end(), c) == used.end())
            used.push_back(c);
    if (used.size() == 2) {
        const bool opaque0 = used[0].a >= 128, opaque1 = used[1].a >= 128;
        // Opacity decides before darkness: opaque white on fully transparent black sets the white
        // pixels. With opacity on the same side of 128 the darker is set, and on equal luma the
        // one met second, reading from the top left.
        const Rgba set = opaque0 != opaque1                    ? (opaque0 ? used[0] : used[1])
                         : luma_of(used[1]) > luma_of(used[0]) ? used[0]
                                                               : used[1];
        for (size_t i = 0; i < pixels.size(); ++i)
            image.pixels[i] = pixels[i] == set ? 1 : 0;
        return true;
    }
    // A bitmap of one colour comes out all set or all clear, without a note.
    for (size_t i = 0; i < pixels.size(); ++i)
        image.pixels[i] = dark_and_opaque(pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
    if (used.size() > 2)
        note = std::string(bits == 8 ? "an " : "a ") + std::to_string(bits) +
               "-bit BMP of more than two colours: pixels darker than middle grey (luma below " +
               std::to_string(DARK_LUMA_LIMIT) + " of 255) and at least half opaque are set";
    return true;
}

namespace {

bool write_windows_bitmap(std::span<const NumberedPattern> patterns, const ExportOptions&,
                          std::vector<uint8_t>& out, std::string& error)
{
    if (patterns.size() != 1) {
        error = "a BMP file holds one pattern";
        return false;
    }
    out = windows_bitmap_export(patterns[0].pattern);
    return true;
}

bool read_windows_bitmap(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                         std::vector<std::string>& notes, std::string& error)
{
    OneBitImage image;
    std::string note;
    if (!windows_bitmap_import(data, image, note, error))
        return false;
    // The note is passed on before the image is turned into a pattern, so it stays in the list
    // even when that step fails.
    if (!note.empty())
        notes.push_back(note);
    return add_pattern_of_image(image, out, notes, error);
}

} // namespace

// The `extern` is needed: a const at namespace scope is otherwise private to its source file. The
// 0 stands where the SVG format names EXPORT_TRANSPARENT; write_windows_bitmap takes no notice of
// its options.
extern const PictureFormat WINDOWS_BITMAP_FORMAT = {
    "bmp",
    "BMP",
    ".bmp",
    true,
    is_windows_bitmap,
    write_windows_bitmap,
    read_windows_bitmap,
    "16 x 16 BMP of 1 bit a pixel, one image a file",
    0,
    "Windows (brushes, Paint), GIMP and most image programs"};
