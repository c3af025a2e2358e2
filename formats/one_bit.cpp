// One-bit pictures: the small-tile repeat and the helpers the picture formats share.
#include "formats/one_bit.h"

#include <cctype>

namespace {

// Turns decoded one-bit pictures into 16 x 16 patterns and builds the labels and ids that go into
// written files. A picture first passes the size rule, where each side must divide 16, and is then
// sampled modulo its own size, so whole copies of a tile fill the pattern. Names are cut to plain
// ASCII before labels or ids are made from them. The functions share no state.
bool divides_pattern(int side)
{
    return side == 1 || side == 2 || side == 4 || side == 8 || side == 16;
}

} // namespace

bool tile_size_ok(int width, int height, std::string& error)
{
    if (divides_pattern(width) && divides_pattern(height))
        return true;
    error = "a " + std::to_string(width) + " x " + std::to_string(height) +
            " image: a pattern is 16 x 16, or a tile of 8, 4, 2 or 1 pixels a side repeated";
    return false;
}

bool pattern_of_image(const OneBitImage& image, FillPattern& pattern, std::string& note,
                      std::string& error)
{
    if (!tile_size_ok(image.width, image.height, error))
        return false;
    // The loop below indexes pixels without further checks, so the buffer must hold exactly one
    // byte a pixel.
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        error = "the picture's pixels are missing";
        return false;
    }
    pattern = {};
    // In an 8 x 4 tile, pattern pixel (13, 6) comes from column 5, row 2, which is index 2 * 8 + 5
    // = 21.
    for (int y = 0; y < PATTERN_SIDE; ++y)
        for (int x = 0; x < PATTERN_SIDE; ++x)
            set_pattern_pixel(pattern, x, y,
                              image.pixels[size_t(y % image.height) * size_t(image.width) +
                                           size_t(x % image.width)] != 0);
    note.clear();
    // Of the widths accepted, only 8 is spoken with "an".
    if (image.width != PATTERN_SIDE || image.height != PATTERN_SIDE)
        note = std::string(image.width == 8 ? "an " : "a ") + std::to_string(image.width) + " x " +
               std::to_string(image.height) + " tile, repeated to 16 x 16";
    return true;
}

bool add_pattern_of_image(const OneBitImage& image, std::vector<FillPattern>& out,
                          std::vector<std::string>& notes, std::string& error)
{
    // Working on locals leaves `out` and `notes` untouched when the picture is refused.
    FillPattern pattern;
    std::string note;
    if (!pattern_of_image(image, pattern, note, error))
        return false;
    if (!note.empty())
        notes.push_back(note);
    out.push_back(pattern);
    return true;
}

bool repeats_every_8(const FillPattern& pattern)
{
    for (int y = 0; y < PATTERN_SIDE; ++y)
        for (int x = 0; x < PATTERN_SIDE; ++x)
            if (pattern_pixel(pattern, x, y) != pattern_pixel(pattern, x % 8, y % 8))
                return false;
    return true;
}

bool dark_and_opaque(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha)
{
    // The weights add up to 1000, so integers are enough: grey 127 gives 127000 and is set, grey
    // 128 gives 128000 and is not.
    return alpha >= 128 && 299 * r + 587 * g + 114 * b < DARK_LUMA_LIMIT * 1000;
}

std::string ascii_name(const std::string& name, size_t limit)
{
    std::string out;
    for (char c : name) {
        if (out.size() >= limit)
            break;
        unsigned char u = static_cast<unsigned char>(c);
        // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
        out += (u >= 0x20 && u < 0x7f) ? c : '_';
    }
    return out;
}

std::string xml_escaped(const std::string& text)
{
    std::string out;
    // Each input character is looked at once, so the '&' of an entity just added is not escaped
    // again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

int number_width(size_t count)
{
    int width = 1;
    // 9 stays at one digit, 10 gives two, and 0 still gives one.
    for (; count >= 10; count /= 10)
        ++width;
    return width;
}

std::string padded_number(int number, int width)
{
    std::string digits = std::to_string(number);
    // A negative number is left unpadded, since zeros would land before its minus sign. Width is
    // tested before the cast, which would turn a negative one into a huge size.
    if (number >= 0 && width > 0 && digits.size() < static_cast<size_t>(width))
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

std::string pattern_label(const std::string& library, int number, int width)
{
    return ascii_name(library, 200) + " " + padded_number(number, width);
}

std::string pattern_id_stem(const std::string& library)
{
    std::string id;
    for (char c : ascii_name(library, 200)) {
        unsigned char u = static_cast<unsigned char>(c);
        id += std::isalnum(u) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    // An empty name becomes "_" and "8 x 8" becomes "_8_x_8"; emptiness is tested first because
    // id[0] is read next.
    if (id.empty() || !std::isalpha(static_cast<unsigned char>(id[0])))
        id.insert(0, 1, '_');
    return id;
}

std::string pattern_id(const std::string& library, int number)
{
    return pattern_id_stem(library) + "-" + std::to_string(number);
}
