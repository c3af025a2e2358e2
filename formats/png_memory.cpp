// libpng over bytes in memory: one setjmp a direction, kept apart from C++ objects.
#include "formats/png_memory.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Turns PNG bytes held in memory into a bitmap of dark pixels, and palette images into PNG bytes.
// Each direction has an outer function that owns the libpng structs and the buffers, and an inner
// one that calls setjmp and drives libpng. A libpng error jumps back into the inner function,
// which returns false; the outer one then destroys the structs and reports the message kept here.
// libpng holds this struct as both its error pointer and its I/O pointer, so it must outlive the
// png struct.
struct PngMemory {
    std::span<const uint8_t> in;
    // Bytes of `in` already handed to libpng; it stays at or below in.size(), so the subtraction
    // in png_read_memory cannot wrap.
    size_t pos;
    std::vector<uint8_t>* out;
    char message[200];
};

// libpng requires that an error handler does not return. The message is copied first, cut to 199
// characters, because the jump abandons the stack frames it may have been built in.
void png_fail(png_structp png, png_const_charp message)
{
    PngMemory* memory = static_cast<PngMemory*>(png_get_error_ptr(png));
    std::snprintf(memory->message, sizeof memory->message, "%s", message);
    png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print to stderr.
void png_quiet(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep data, png_size_t length)
{
    // png_error does not return, so the copy below is reached only when `length` bytes are left.
    PngMemory* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (memory->in.size() - memory->pos < length)
        png_error(png, "the file ends early");
    std::memcpy(data, memory->in.data() + memory->pos, length);
    memory->pos += length;
}

void png_write_memory(png_structp png, png_bytep data, png_size_t length)
{
    PngMemory* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    memory->out->insert(memory->out->end(), data, data + length);
}

// Has nothing to do, but must be given: with a null flush function libpng falls back to its own,
// which takes the I/O pointer for a FILE.
void png_flush_memory(png_structp) {}

// An interlaced image is read whole, four bytes a pixel: keep that small.
constexpr uint64_t INTERLACED_MAX_PIXELS = 16u << 20;

bool dark_pixel(const png_byte* rgba)
{
    // Transparent is clear; otherwise what is darker than middle grey is set.
    if (rgba[3] < 128)
        return false;
    // The weights add up to 1000, so the limit is grey 128 times 1000: grey 127 gives 127000 and
    // is set, grey 128 is clear. Pure red (76245) is set, pure green (149685) is clear.
    return 299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2] < 128000;
}

void look_for_text(png_structp png, png_infop info, const char* key, DarkImage& image)
{
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(png, info, &texts, &count) <= 0)
        return;
    // There is no early exit, so of several chunks with the same key the last one wins.
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, key) == 0 && texts[i].text != nullptr) {
            image.has_text = true;
            image.text.assign(texts[i].text, texts[i].text_length);
        }
    }
}

// setjmp lives here, with no C++ object of its own between it and png_read_end.
bool decode_png_rows(png_structp png, png_infop info, png_infop end_info, PngMemory& memory,
                     uint64_t max_pixels, const char* key, DarkImage& image,
                     std::vector<png_byte>& row, std::vector<png_byte>& whole)
{
    // An error in any libpng call below lands here a second time. The buffers belong to the
    // caller, so they are still freed normally after the jump.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &memory, png_read_memory);
    // Makes png_read_info fail on a width above 1048576 or a height above 4194304, before the
    // pixel count is looked at.
    png_set_user_limits(png, 1u << 20, 1u << 22);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    int colour_type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    look_for_text(png, info, key, image);
    uint64_t pixels = uint64_t(width) * height;
    // Multiplied in 64 bits, so large sides cannot wrap past the limit. The interlaced cap of
    // 16777216 pixels keeps the `whole` buffer to 64 MiB.
    if (pixels > max_pixels || (interlaced && pixels > INTERLACED_MAX_PIXELS)) {
        std::snprintf(memory.message, sizeof memory.message,
                      "a %u x %u image: neither 16 x 16 nor the size of a sheet", unsigned(width),
                      unsigned(height));
        return false;
    }
    // From here to png_read_update_info each kind of PNG is brought to four bytes a pixel, RGBA. A
    // 1-bit grey image, for example, is widened to 8 bits, then to three channels, then given an
    // opaque filler byte as alpha.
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
    // Added only when neither the colour type nor a tRNS chunk supplies alpha; 0xFF makes
    // dark_pixel see such pixels as opaque.
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Gives 7 for an interlaced image and 1 otherwise; it has to be asked before
    // png_read_update_info fixes the row layout.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row buffers are sized as width * 4, so any other row length would make png_read_row
    // write past them or dark_pixel misread the bytes.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected pixel layout");
    image.width = width;
    image.height = height;
    // The bits grow with the rows read, so that a file that only claims a large
    // image costs no large block.
    image.bits.clear();
    auto keep_row = [&image](uint32_t y, const png_byte* rgba) {
        // Rounds up to whole bytes: at width 3, rows 0 and 1 need 3 and 6 bits and share one byte.
        // Bits run on from row to row without padding, lowest bit first, as DarkImage::dark reads
        // them.
        image.bits.resize(static_cast<size_t>((uint64_t(y + 1) * image.width + 7) / 8), 0);
        for (uint32_t x = 0; x < image.width; ++x) {
            if (dark_pixel(rgba + 4 * size_t(x))) {
                uint64_t i = uint64_t(y) * image.width + x;
                image.bits[i / 8] = static_cast<uint8_t>(image.bits[i / 8] | (1 << (i % 8)));
            }
        }
    };
    if (passes > 1) {
        whole.assign(size_t(width) * 4 * height, 0);
        // Each pass fills in only some pixels and leaves the others as the earlier passes left
        // them, so all passes must go over the same buffer before any row is judged.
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
    // Text chunks may also follow the pixel data; those arrive in end_info, and are searched only
    // if none came before.
    if (!image.has_text)
        look_for_text(png, end_info, key, image);
    return true;
}

// Whether every chunk's length fits in what the file holds. libpng takes a block of a
// chunk's length before reading it, so a short file claiming a long chunk would cost a
// large block for nothing: such a file ends early, and is refused first.
bool chunks_fit(std::span<const uint8_t> data)
{
    // Starts after the signature, so the caller must have checked that there are at least 8 bytes.
    // `at` then stays within the data, and the subtractions cannot wrap.
    size_t at = 8;
    while (data.size() - at >= 12) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | data[at + 3];
        // 12 is the length, type and checksum around a chunk's data. An IHDR with 13 bytes of data
        // thus takes 25 and moves `at` from 8 to 33.
        if (length > data.size() - at - 12)
            return false;
        // Bytes after the end chunk are not looked at.
        if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + size_t(length);
    }
    return at == data.size(); // libpng says what is missing
}

} // namespace

bool decode_png(std::span<const uint8_t> data, uint64_t max_pixels, const char* text_key,
                DarkImage& image, std::string& error)
{
    // Clears what an earlier decode left, above all has_text, which decides whether the end chunks
    // are searched.
    image = {0, 0, {}, false, ""};
    PngMemory memory = {data, 0, nullptr, "not a PNG file"};
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    if (!chunks_fit(data)) {
        error = "the file ends early";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &memory, png_fail, png_quiet);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    std::vector<png_byte> row, whole;
    bool ok = info != nullptr && end_info != nullptr &&
              decode_png_rows(png, info, end_info, memory, max_pixels, text_key, image, row, whole);
    // Runs after success and failure alike; an info struct that could not be made is passed as a
    // null pointer.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                            end_info != nullptr ? &end_info : nullptr);
    if (!ok)
        error = memory.message;
    return ok;
}

namespace {

// setjmp lives here, with the palette and the row buffer made by the caller.
bool encode_png_rows(png_structp png, png_infop info, const PngWrite& w, PngMemory& memory,
                     const std::vector<png_color>& palette, std::vector<png_byte>& buffer)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &memory, png_write_memory, png_flush_memory);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height),
                 w.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_text text;
    // Zeroes the fields not set below, so libpng finds no stray language pointers or lengths.
    std::memset(&text, 0, sizeof text);
    if (w.text_key != nullptr) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(w.text_key);
        text.text = const_cast<char*>(w.text.c_str());
        text.text_length = w.text.size();
        // Must come before png_write_info, which writes the chunk ahead of the pixels.
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Set after the header is written, as libpng asks. At depth 2 it packs four one-byte pixels
    // into each byte of the file.
    if (w.pack)
        png_set_packing(png);
    for (int y = 0; y < w.height; ++y) {
        // The callback has returned before libpng can raise an error, so no jump passes over it.
        w.rows(y, buffer.data());
        png_write_row(png, buffer.data());
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool encode_png(const PngWrite& w, std::vector<uint8_t>& out, std::string& error)
{
    // The file replaces what `out` held, whereas the pattern readers append.
    out.clear();
    PngMemory memory = {{}, 0, &out, "PNG could not be made"};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &memory, png_fail, png_quiet);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    for (const PngColour& c : w.palette)
        palette.push_back({c.red, c.green, c.blue});
    // One buffer serves all rows; row_bytes must cover what `rows` fills in, which is a byte a
    // pixel when `pack` is set.
    std::vector<png_byte> buffer(w.row_bytes, 0);
    bool ok = info != nullptr && encode_png_rows(png, info, w, memory, palette, buffer);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok)
        error = memory.message;
    return ok;
}
