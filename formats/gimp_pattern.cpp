// The GIMP pattern file. GIMP takes the last header byte for the name's NUL, and Krita
// refuses a name without one, so the NUL is always written and counted.
#include "formats/gimp_pattern.h"

#include "formats/picture_format.h"

namespace {

// Writes and reads a pattern file: a header of six big-endian 32-bit words, the name with its NUL,
// then the pixels row by row from the top. Export and import work on bytes in memory; the two
// wrappers at the end fit them to the format record, one naming the pattern from its library and
// number, the other passing the decoded image on to become patterns. Import checks every header
// field before it uses the pixels.
constexpr uint32_t MAGIC = 0x47504154; // "GPAT"
constexpr size_t HEADER = 24;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Does not check the size: the caller must know that four bytes follow `at`. The 24 bytes that
// is_gimp_pattern demands cover all the offsets used here, 0 to 20.
uint32_t get_u32(std::span<const uint8_t> data, size_t at)
{
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           uint32_t(data[at + 3]);
}

} // namespace

std::vector<uint8_t> gimp_pattern_export(const FillPattern& pattern, const std::string& name,
                                         bool transparent)
{
    std::string text = ascii_name(name, GIMP_PATTERN_NAME_MAX);
    uint32_t depth = transparent ? 4 : 1;
    std::vector<uint8_t> out;
    // The header size takes in the name and its NUL, so that a reader can skip straight to the
    // pixels: a name of 3 letters gives 24 + 3 + 1 = 28.
    put_u32(out, static_cast<uint32_t>(HEADER + text.size() + 1));
    put_u32(out, 1);
    put_u32(out, PATTERN_SIDE);
    put_u32(out, PATTERN_SIDE);
    put_u32(out, depth);
    put_u32(out, MAGIC);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    for (int y = 0; y < PATTERN_SIDE; ++y) {
        for (int x = 0; x < PATTERN_SIDE; ++x) {
            bool set = pattern_pixel(pattern, x, y);
            if (transparent) {
                // Every pixel is black and only alpha tells set from clear. Without transparency a
                // set pixel is grey 0 and a clear one 255.
                out.insert(out.end(), {0, 0, 0, static_cast<uint8_t>(set ? 255 : 0)});
            } else {
                out.push_back(set ? 0 : 255);
            }
        }
    }
    return out;
}

bool is_gimp_pattern(std::span<const uint8_t> data)
{
    return data.size() >= HEADER && get_u32(data, 20) == MAGIC;
}

// `image` and `name` are changed only after all checks have passed, so a refused file leaves both
// as they were.
bool gimp_pattern_import(std::span<const uint8_t> data, OneBitImage& image, std::string& name,
                         std::string& error)
{
    if (!is_gimp_pattern(data)) {
        error = "not a GIMP pattern (no GPAT at byte 20)";
        return false;
    }
    uint32_t header = get_u32(data, 0), version = get_u32(data, 4);
    uint32_t width = get_u32(data, 8), height = get_u32(data, 12), depth = get_u32(data, 16);
    if (version != 1) {
        error = "a GIMP pattern of version " + std::to_string(version) + ", not 1";
        return false;
    }
    // The smallest size accepted is 25, a name of just its NUL. A header no longer than the data
    // keeps the name loop in bounds and the subtraction of `header` below from wrapping round.
    if (header <= HEADER || header > HEADER + 1024 || header > data.size()) {
        error = "a GIMP pattern whose header size (" + std::to_string(header) + ") is not sound";
        return false;
    }
    if (depth < 1 || depth > 4) {
        error = "a GIMP pattern of " + std::to_string(depth) + " bytes a pixel, not 1 to 4";
        return false;
    }
    // Comes before the casts to int, which a huge value would turn negative, and keeps pixels *
    // depth to 400 million at most, within 32 bits.
    if (width > 10000 || height > 10000) {
        error = "a GIMP pattern larger than 10000 pixels a side";
        return false;
    }
    if (!tile_size_ok(static_cast<int>(width), static_cast<int>(height), error))
        return false;
    size_t pixels = size_t(width) * height;
    // Only too few bytes are refused; extra ones after the pixels are ignored.
    if (data.size() - header < pixels * depth) {
        error = "the GIMP pattern's pixels end early";
        return false;
    }
    // The name up to its NUL (or the header's end, for files written without one).
    name.clear();
    for (size_t i = HEADER; i < header && data[i] != 0; ++i)
        name += static_cast<char>(data[i]);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(pixels, 0);
    const uint8_t* p = data.data() + header;
    for (size_t i = 0; i < pixels; ++i, p += depth) {
        // Starts as an opaque grey, which is all that depth 1 needs. Depth 2 adds alpha from the
        // second byte, depth 3 takes green and blue from their own bytes, and depth 4 does so too
        // and takes alpha from the fourth.
        uint8_t r = p[0], g = p[0], b = p[0], a = 255;
        if (depth == 2)
            a = p[1];
        if (depth >= 3)
            g = p[1], b = p[2];
        if (depth == 4)
            a = p[3];
        image.pixels[i] = dark_and_opaque(r, g, b, a) ? 1 : 0;
    }
    return true;
}

namespace {

// The name inside is "LIBRARY NN": GIMP and Krita list the pattern under it.
bool write_gimp_pattern(std::span<const NumberedPattern> patterns, const ExportOptions& options,
                        std::vector<uint8_t>& out, std::string& error)
{
    // Checked before patterns[0] is read, so an empty list is refused too.
    if (patterns.size() != 1) {
        error = "a GIMP pattern file holds one pattern";
        return false;
    }
    out = gimp_pattern_export(
        patterns[0].pattern,
        pattern_label(options.library, patterns[0].number, options.number_width),
        options.transparent);
    return true;
}

bool read_gimp_pattern(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                       std::vector<std::string>& notes, std::string& error)
{
    OneBitImage image;
    std::string name;
    // The name is read but not passed on. The image is handed over only if the import succeeded;
    // otherwise `error` holds the import's reason.
    return gimp_pattern_import(data, image, name, error) &&
           add_pattern_of_image(image, out, notes, error);
}

} // namespace

// extern gives the constant external linkage, which a const at namespace scope lacks by default.
extern const PictureFormat GIMP_PATTERN_FORMAT = {
    "pat",
    "GIMP pattern",
    ".pat",
    true,
    is_gimp_pattern,
    write_gimp_pattern,
    read_gimp_pattern,
    "GIMP pattern, depth 1 (--transparent: 4), one pattern a file",
    EXPORT_TRANSPARENT,
    "GIMP and Krita, in their patterns folders (see install)"};
