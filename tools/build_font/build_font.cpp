// Build-time tool: build_font IN.psf[.gz] OUT.cpp [HEIGHT]. Reads a PSF1 or PSF2
// console font of 8 x HEIGHT glyphs (8, the kit's, when not given; 16, the text
// screen's), picks through its Unicode table the glyph of every PC code page 437
// character, and writes OUT.cpp defining font8x8 (gfx/font8x8.h) or font8x16
// (machine/font8x16.h). A character the font lacks gets a blank glyph. Fails with a
// message when the font cannot be used.
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cp437.h"

namespace {

constexpr size_t MAX_FONT_FILE = 4u << 20; // no console font comes near this

constexpr uint32_t MAX_HEIGHT = 16;
uint32_t height = 8; // rows of a glyph, a byte each

struct Font {
    uint32_t glyph_count = 0;
    const uint8_t* glyphs = nullptr;          // glyph_count x height bytes
    std::vector<std::vector<uint32_t>> codes; // Unicode code points of each glyph
};

std::string error_text;

bool fail(const std::string& message)
{
    error_text = message;
    return false;
}

bool read_gz(const char* path, std::vector<uint8_t>& data)
{
    FILE* probe = std::fopen(path, "rb"); // gzopen's errors do not say "missing" clearly
    if (probe == nullptr)
        return fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    std::fclose(probe);
    gzFile f = gzopen(path, "rb");
    if (f == nullptr)
        return fail(std::string("cannot open ") + path);
    uint8_t chunk[65536];
    for (;;) {
        int n = gzread(f, chunk, sizeof chunk);
        if (n < 0) {
            gzclose(f);
            return fail(std::string(path) + ": not a readable (gzip) file");
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > MAX_FONT_FILE) {
            gzclose(f);
            return fail(std::string(path) + ": too large for a console font");
        }
    }
    gzclose(f);
    return true;
}

uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// PSF1: 4-byte header (0x36 0x04, mode, bytes per glyph); glyphs 8 pixels wide;
// the Unicode table gives, per glyph, 16-bit code points ended by 0xFFFF, with
// sequences (after 0xFFFE) that are not single characters.
bool parse_psf1(const std::vector<uint8_t>& d, Font& font)
{
    uint8_t mode = d[2], charsize = d[3];
    if (charsize != height)
        return fail("the font is 8 x " + std::to_string(charsize) + ", not 8 x " +
                    std::to_string(height));
    font.glyph_count = (mode & 0x01) ? 512 : 256;
    size_t table = 4 + static_cast<size_t>(font.glyph_count) * height;
    if (d.size() < table)
        return fail("the font file is truncated");
    if ((mode & 0x06) == 0)
        return fail("the font has no Unicode table");
    font.glyphs = d.data() + 4;
    font.codes.assign(font.glyph_count, {});
    size_t pos = table;
    for (uint32_t g = 0; g < font.glyph_count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (pos + 2 > d.size())
                return fail("the font's Unicode table is truncated");
            uint16_t u = static_cast<uint16_t>(d[pos] | (d[pos + 1] << 8));
            pos += 2;
            if (u == 0xFFFF)
                break;
            if (u == 0xFFFE)
                in_sequence = true;
            else if (!in_sequence)
                font.codes[g].push_back(u);
        }
    }
    return true;
}

// Decodes one UTF-8 character at d[pos]; false when it is malformed.
bool utf8_next(const std::vector<uint8_t>& d, size_t& pos, size_t end, uint32_t& cp)
{
    uint8_t b = d[pos];
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0 || pos + 1 + extra > end)
        return false;
    cp = extra == 0 ? b : (b & (0x3F >> extra));
    for (int i = 1; i <= extra; ++i) {
        uint8_t c = d[pos + i];
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += 1 + extra;
    return true;
}

// PSF2: 32-byte header (magic, version, header size, flags, glyph count, bytes per
// glyph, height, width); the Unicode table holds, per glyph, UTF-8 characters ended
// by 0xFF, with sequences after 0xFE.
bool parse_psf2(const std::vector<uint8_t>& d, Font& font)
{
    if (d.size() < 32)
        return fail("the font file is truncated");
    uint32_t header = get32(&d[8]), flags = get32(&d[12]), count = get32(&d[16]);
    uint32_t charsize = get32(&d[20]), rows = get32(&d[24]), width = get32(&d[28]);
    if (width != 8 || rows != height)
        return fail("the font is " + std::to_string(width) + " x " + std::to_string(rows) +
                    ", not 8 x " + std::to_string(height));
    if (charsize != height)
        return fail("the font's glyph size does not match 8 x " + std::to_string(height));
    if (count == 0 || count > 65536)
        return fail("the font's glyph count is not sensible");
    if ((flags & 1) == 0)
        return fail("the font has no Unicode table");
    uint64_t table = static_cast<uint64_t>(header) + static_cast<uint64_t>(count) * height;
    if (header < 32 || table > d.size())
        return fail("the font file is truncated");
    font.glyph_count = count;
    font.glyphs = d.data() + header;
    font.codes.assign(count, {});
    size_t pos = static_cast<size_t>(table);
    for (uint32_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (pos >= d.size())
                return fail("the font's Unicode table is truncated");
            uint8_t b = d[pos];
            if (b == 0xFF) {
                ++pos;
                break;
            }
            if (b == 0xFE) {
                ++pos;
                in_sequence = true;
                continue;
            }
            uint32_t cp;
            if (!utf8_next(d, pos, d.size(), cp))
                return fail("the font's Unicode table is malformed");
            if (!in_sequence)
                font.codes[g].push_back(cp);
        }
    }
    return true;
}

bool write_source(const char* path, const uint8_t glyphs[256][MAX_HEIGHT])
{
    const char* name = height == 8 ? "font8x8" : "font8x16";
    const char* header = height == 8 ? "gfx/font8x8.h" : "machine/font8x16.h";
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return fail("cannot create " + tmp + ": " + std::strerror(errno));
    std::fprintf(f,
                 "// Generated by build_font from a console font; do not edit.\n"
                 "#include \"%s\"\n\nconst uint8_t %s[256][%u] = {\n",
                 header, name, unsigned(height));
    for (int c = 0; c < 256; ++c) {
        std::fprintf(f, "    {");
        for (uint32_t r = 0; r < height; ++r)
            std::fprintf(f, "0x%02X%s", glyphs[c][r], r + 1 < height ? ", " : "");
        std::fprintf(f, "}, // 0x%02X\n", c);
    }
    std::fprintf(f, "};\n");
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return fail(std::string("cannot write ") + path);
    }
    return true;
}

bool convert(const char* in, const char* out)
{
    std::vector<uint8_t> data;
    if (!read_gz(in, data))
        return false;
    Font font;
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        if (!parse_psf1(data, font))
            return false;
    } else if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
               data[3] == 0x86) {
        if (!parse_psf2(data, font))
            return false;
    } else {
        return fail("not a PSF console font");
    }

    uint8_t glyphs[256][MAX_HEIGHT] = {};
    int missing_ascii = 0;
    for (int c = 0; c < 256; ++c) {
        uint32_t want = cp437_unicode[c];
        if (want == 0)
            continue;
        bool found = false;
        for (uint32_t g = 0; g < font.glyph_count && !found; ++g)
            for (uint32_t cp : font.codes[g])
                if (cp == want) {
                    std::memcpy(glyphs[c], font.glyphs + static_cast<size_t>(g) * height, height);
                    found = true;
                    break;
                }
        if (!found && c >= 0x20 && c < 0x7F)
            ++missing_ascii;
    }
    // Without the printable ASCII characters the program could not write its texts.
    if (missing_ascii > 0)
        return fail("the font lacks " + std::to_string(missing_ascii) +
                    " printable ASCII characters");
    return write_source(out, glyphs);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[3], "16") == 0)
        height = 16;
    else if (argc == 4 && std::strcmp(argv[3], "8") != 0)
        argc = 0;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: build_font IN.psf.gz OUT.cpp [8|16]\n");
        return 2;
    }
    if (!convert(argv[1], argv[2])) {
        std::fprintf(stderr, "build_font: %s: %s\n", argv[1], error_text.c_str());
        return 1;
    }
    return 0;
}
