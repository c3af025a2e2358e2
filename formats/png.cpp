// PNG: a 16 x 16 one-bit image a pattern (palette index 0 white = clear, 1 black =
// set). Any PNG of 16 x 16 reads as one pattern (dark pixels set, transparent ones
// clear); one that carries the contact sheet's text chunk gives the sheet's patterns.
#include <png.h>

#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"
#include "formats/sheet.h"

namespace {

constexpr PngColour BLACK_ON_WHITE[2] = {{255, 255, 255}, {0, 0, 0}};

bool recognise_png(std::span<const uint8_t> data)
{
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool write_png(std::span<const NumberedPattern> patterns, const ExportOptions&,
               std::vector<uint8_t>& out, std::string& error)
{
    if (patterns.size() != 1) {
        error = "a PNG file holds one pattern";
        return false;
    }
    return pattern_png(patterns[0].pattern, 16, out, error);
}

bool read_png(std::span<const uint8_t> data, std::vector<FillPattern>& out,
              std::vector<std::string>& notes, std::string& error)
{
    DarkImage image;
    if (!decode_png(data, SHEET_MAX_PIXELS, SHEET_KEYWORD, image, error))
        return false;
    if (image.has_text)
        return read_sheet(image, out, error);
    std::string ignored;
    if (image.width > 16 || image.height > 16 ||
        !tile_size_ok(static_cast<int>(image.width), static_cast<int>(image.height), ignored)) {
        error = "a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " image: neither 16 x 16 (or a tile of 8, 4, 2 or 1 pixels a side) nor a sheet "
                "made by fillib";
        return false;
    }
    OneBitImage picture = {static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            picture.pixels.push_back(image.dark(x, y) ? 1 : 0);
    return add_pattern_of_image(picture, out, notes, error);
}

} // namespace

bool pattern_png(const FillPattern& pattern, int side, std::vector<uint8_t>& out,
                 std::string& error)
{
    // A one-bit palette row packs the leftmost pixel highest, as a pattern row does; an
    // 8 x 8 PNG takes the first byte of each of the first eight rows.
    const size_t row_bytes = side == 8 ? 1 : 2;
    PngWrite w = {
        side, side, 1, BLACK_ON_WHITE, nullptr, "", row_bytes, false, [&](int y, uint8_t* buffer) {
            buffer[0] = pattern.bytes[2 * y];
            if (row_bytes == 2)
                buffer[1] = pattern.bytes[2 * y + 1];
        }};
    return encode_png(w, out, error);
}

extern const PictureFormat PNG_FORMAT = {"png",
                                         "PNG",
                                         ".png",
                                         true,
                                         recognise_png,
                                         write_png,
                                         read_png,
                                         "16 x 16 one-bit PNG, one image a file",
                                         0,
                                         "any image program; GIMP's patterns folder; web pages"};
