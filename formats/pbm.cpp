// PBM, raw (P4) and plain (P1). PBM and our patterns share their bit order (leftmost
// pixel in the highest bit, 1 = set = black), so a P4 raster of 16 x 16 is a
// pattern's 32 bytes as they stand. A raw PBM file holds one image after another; a
// plain one holds one image, as netpbm defines it (the reader takes several anyway).
#include <cctype>
#include <cstring>

#include "formats/one_bit.h"
#include "formats/picture_format.h"

namespace {

struct Reader {
    std::span<const uint8_t> data;
    size_t pos;
    bool at_end() const { return pos >= data.size(); }
    int peek() const { return at_end() ? -1 : data[pos]; }
};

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
    skip_space_and_comments(r);
    if (r.at_end() || !std::isdigit(r.peek()))
        return false;
    value = 0;
    while (!r.at_end() && std::isdigit(r.peek())) {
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

// Any of the netpbm magic numbers: the reader says why the others hold no patterns.
bool recognise_netpbm(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7';
}

void append(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

bool write_raw(std::span<const NumberedPattern> patterns, const ExportOptions&,
               std::vector<uint8_t>& out, std::string&)
{
    out.clear();
    for (const NumberedPattern& p : patterns) {
        append(out, "P4\n# fillib pattern " + std::to_string(p.number) + "\n16 16\n");
        out.insert(out.end(), p.pattern.bytes, p.pattern.bytes + 32);
    }
    return true;
}

// One image a pattern, one line a row (16 digits; netpbm keeps lines to 70).
bool write_plain(std::span<const NumberedPattern> patterns, const ExportOptions&,
                 std::vector<uint8_t>& out, std::string&)
{
    out.clear();
    for (const NumberedPattern& p : patterns) {
        std::string text = "P1\n# fillib pattern " + std::to_string(p.number) + "\n16 16\n";
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                text += pattern_pixel(p.pattern, x, y) ? '1' : '0';
            text += '\n';
        }
        append(out, text);
    }
    return true;
}

// Every image of a PBM file (P1 or P4, mixed); each 16 x 16, or a smaller tile that is
// repeated (1, 2, 4 or 8 pixels a side).
bool read_pbm(std::span<const uint8_t> data, std::vector<FillPattern>& out,
              std::vector<std::string>& notes, std::string& error)
{
    Reader r = {data, 0};
    int image = 0;
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '2' && data[1] <= '7' && data[1] != '4') {
        error = "a PGM, PPM or PAM image: only PBM (P1, P4) holds one-bit patterns";
        return false;
    }
    skip_space_and_comments(r);
    if (r.at_end()) {
        error = "not a PBM file: no image";
        return false;
    }
    std::vector<FillPattern> found;
    std::vector<std::pair<int, std::string>> tile_notes; // image number, note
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
        if (!tile_size_ok(width, height, error)) {
            error = image_name(image) + ": " + error;
            return false;
        }
        OneBitImage picture = {width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
        if (plain) {
            for (size_t i = 0; i < picture.pixels.size(); ++i) {
                skip_space_and_comments(r);
                if (r.at_end() || (r.peek() != '0' && r.peek() != '1')) {
                    error = image_name(image) + ": " +
                            (r.at_end() ? std::string("the pixels end early")
                                        : std::string("a pixel is not 0 or 1"));
                    return false;
                }
                picture.pixels[i] = r.peek() == '1';
                ++r.pos;
            }
        } else {
            // One whitespace character ends the header, then the raster, each row
            // in whole bytes.
            if (r.at_end() || !is_space(r.peek())) {
                error = image_name(image) + ": its header cannot be read";
                return false;
            }
            ++r.pos;
            const size_t row_bytes = (size_t(width) + 7) / 8;
            if (data.size() - r.pos < row_bytes * height) {
                error = image_name(image) + ": the pixels end early";
                return false;
            }
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    picture.pixels[size_t(y) * width + x] =
                        (data[r.pos + row_bytes * y + x / 8] >> (7 - x % 8)) & 1;
            r.pos += row_bytes * height;
        }
        FillPattern pattern;
        std::string note;
        if (!pattern_of_image(picture, pattern, note, error))
            return false;
        if (!note.empty())
            tile_notes.push_back({image, note});
        found.push_back(pattern);
        // Images follow one another directly; whitespace between them is let pass.
        while (!r.at_end() && is_space(r.peek()))
            ++r.pos;
    }
    out.insert(out.end(), found.begin(), found.end());
    // A file of one image needs no image number in its note.
    for (const auto& [n, note] : tile_notes)
        notes.push_back(image == 1 ? note : image_name(n) + ": " + note);
    return true;
}

} // namespace

extern const PictureFormat PBM_FORMAT = {
    "pbm",
    "PBM",
    ".pbm",
    false,
    recognise_netpbm,
    write_raw,
    read_pbm,
    "raw (P4) PBM: 16 x 16 images one after another, one file",
    0,
    "netpbm tools (pbmtext, pnmtile...) and most image programs"};

extern const PictureFormat PLAIN_PBM_FORMAT = {
    "plain-pbm", "plain PBM",
    "",          true,
    nullptr,     write_plain,
    nullptr,     "plain (P1) PBM: 0 and 1 as text, one image a file",
    0,           "netpbm tools; readable and editable as text"};
