// PNG: a 16 x 16 one-bit image a pattern (palette index 0 white = clear, 1 black =
// set). Any PNG of 16 x 16 reads as one pattern (dark pixels set, transparent ones
// clear); one that carries the contact sheet's text chunk gives the sheet's patterns.
#include <png.h>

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
    const FillPattern& pattern = patterns[0].pattern;
    // A one-bit palette row packs the leftmost pixel highest, as a pattern row does.
    PngWrite w = {16, 16, 1, BLACK_ON_WHITE, nullptr, "", 2, false, [&](int y, uint8_t* buffer) {
                      buffer[0] = pattern.bytes[2 * y];
                      buffer[1] = pattern.bytes[2 * y + 1];
                  }};
    return encode_png(w, out, error);
}

bool read_png(std::span<const uint8_t> data, std::vector<FillPattern>& out, std::string& error)
{
    DarkImage image;
    if (!decode_png(data, SHEET_MAX_PIXELS, SHEET_KEYWORD, image, error))
        return false;
    if (image.has_text)
        return read_sheet(image, out, error);
    if (image.width != 16 || image.height != 16) {
        error = "a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " image: neither 16 x 16 nor a sheet made by fillib";
        return false;
    }
    FillPattern pattern = {};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(pattern, x, y, image.dark(x, y));
    out.push_back(pattern);
    return true;
}

} // namespace

extern const PictureFormat PNG_FORMAT = {
    "png",         "PNG",     ".png",   true,
    recognise_png, write_png, read_png, "16 x 16 one-bit PNG, one image a file"};
