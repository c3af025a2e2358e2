// The one-bit Windows bitmap. Our patterns and a one-bit bitmap's rows share their bit order
// (leftmost pixel in the highest bit), so only the row order and padding differ.
#include "formats/windows_bitmap.h"

#include "formats/picture_format.h"

namespace {

constexpr uint32_t FILE_HEADER = 14, INFO_HEADER = 40, PALETTE = 8;
constexpr uint32_t ROW_BYTES = 4;

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_le(std::span<const uint8_t> data, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | data[at + static_cast<size_t>(i)];
    return v;
}

int luma(const uint8_t* bgr)
{
    return 299 * bgr[2] + 587 * bgr[1] + 114 * bgr[0];
}

} // namespace

std::vector<uint8_t> windows_bitmap_export(const FillPattern& pattern)
{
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
    out.insert(out.end(), {255, 255, 255, 0, 0, 0, 0, 0});
    for (int y = PATTERN_SIDE - 1; y >= 0; --y)
        out.insert(out.end(), {pattern.bytes[2 * y], pattern.bytes[2 * y + 1], 0, 0});
    return out;
}

bool is_windows_bitmap(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool windows_bitmap_import(std::span<const uint8_t> data, OneBitImage& image, std::string& error)
{
    if (!is_windows_bitmap(data) || data.size() < FILE_HEADER + 16) {
        error = "not a Windows bitmap";
        return false;
    }
    uint32_t offset = get_le(data, 10, 4), header = get_le(data, 14, 4);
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
    if (bits != 1) {
        error = "a Windows bitmap of " + std::to_string(bits) +
                " bits a pixel: import takes those of 1 bit a pixel";
        return false;
    }
    if (compression != 0) {
        error = "a compressed Windows bitmap: import takes uncompressed ones";
        return false;
    }
    bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || width > 10000 || height > 10000) {
        error = "a Windows bitmap of a size that cannot be read";
        return false;
    }
    if (!tile_size_ok(static_cast<int>(width), static_cast<int>(height), error))
        return false;
    uint32_t entry = core ? 3 : 4;
    size_t palette = FILE_HEADER + header;
    if (colours == 0 || colours > 2)
        colours = 2;
    if (colours < 2 || data.size() < palette + 2 * entry) {
        error = "a Windows bitmap without its two palette colours";
        return false;
    }
    int set_index = luma(&data[palette + entry]) > luma(&data[palette]) ? 0 : 1;
    size_t stride = (size_t(width) + 31) / 32 * 4;
    if (offset > data.size() || data.size() - offset < stride * size_t(height)) {
        error = "the Windows bitmap's pixels end early";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(size_t(width) * size_t(height), 0);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + offset + stride * size_t(top_down ? y : height - 1 - y);
        for (int64_t x = 0; x < width; ++x) {
            int index = (row[x / 8] >> (7 - x % 8)) & 1;
            image.pixels[size_t(y * width + x)] = index == set_index ? 1 : 0;
        }
    }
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
    return windows_bitmap_import(data, image, error) &&
           add_pattern_of_image(image, out, notes, error);
}

} // namespace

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
