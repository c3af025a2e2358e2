// Build-time tool: build_font IN.psf[.gz] OUT.cpp. Reads a PSF1 or PSF2 console font
// of 8 x 8 glyphs, picks through its Unicode table the glyph of every PC code page 437
// character, and writes OUT.cpp defining font8x8 (see font8x8.h). A character the font
// lacks gets a blank glyph. Fails with a message when the font cannot be used.
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Unicode code point of each code page 437 character; 0 has none (blank).
const uint16_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr size_t MAX_FONT_FILE = 4u << 20; // no console font comes near this

struct Font {
    uint32_t glyph_count = 0;
    const uint8_t* glyphs = nullptr;              // glyph_count x 8 bytes
    std::vector<std::vector<uint32_t>> codes;     // Unicode code points of each glyph
};

std::string error_text;

bool fail(const std::string& message) {
    error_text = message;
    return false;
}

bool read_gz(const char* path, std::vector<uint8_t>& data) {
    FILE* probe = std::fopen(path, "rb"); // gzopen's errors do not say "missing" clearly
    if (probe == nullptr) return fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    std::fclose(probe);
    gzFile f = gzopen(path, "rb");
    if (f == nullptr) return fail(std::string("cannot open ") + path);
    uint8_t chunk[65536];
    for (;;) {
        int n = gzread(f, chunk, sizeof chunk);
        if (n < 0) {
            gzclose(f);
            return fail(std::string(path) + ": not a readable (gzip) file");
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > MAX_FONT_FILE) {
            gzclose(f);
            return fail(std::string(path) + ": too large for a console font");
        }
    }
    gzclose(f);
    return true;
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// PSF1: 4-byte header (0x36 0x04, mode, bytes per glyph); glyphs 8 pixels wide;
// the Unicode table gives, per glyph, 16-bit code points ended by 0xFFFF, with
// sequences (after 0xFFFE) that are not single characters.
bool parse_psf1(const std::vector<uint8_t>& d, Font& font) {
    uint8_t mode = d[2], charsize = d[3];
    if (charsize != 8) return fail("the font is 8 x " + std::to_string(charsize) + ", not 8 x 8");
    font.glyph_count = (mode & 0x01) ? 512 : 256;
    size_t table = 4 + static_cast<size_t>(font.glyph_count) * 8;
    if (d.size() < table) return fail("the font file is truncated");
    if ((mode & 0x06) == 0) return fail("the font has no Unicode table");
    font.glyphs = d.data() + 4;
    font.codes.assign(font.glyph_count, {});
    size_t pos = table;
    for (uint32_t g = 0; g < font.glyph_count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (pos + 2 > d.size()) return fail("the font's Unicode table is truncated");
            uint16_t u = static_cast<uint16_t>(d[pos] | (d[pos + 1] << 8));
            pos += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE) in_sequence = true;
            else if (!in_sequence) font.codes[g].push_back(u);
        }
    }
    return true;
}

// Decodes one UTF-8 character at d[pos]; false when it is malformed.
bool utf8_next(const std::vector<uint8_t>& d, size_t& pos, size_t end, uint32_t& cp) {
    uint8_t b = d[pos];
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || pos + 1 + extra > end) return false;
    cp = extra == 0 ? b : (b & (0x3F >> extra));
    for (int i = 1; i <= extra; ++i) {
        uint8_t c = d[pos + i];
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += 1 + extra;
    return true;
}

// PSF2: 32-byte header (magic, version, header size, flags, glyph count, bytes per
// glyph, height, width); the Unicode table holds, per glyph, UTF-8 characters ended
// by 0xFF, with sequences after 0xFE.
bool parse_psf2(const std::vector<uint8_t>& d, Font& font) {
    if (d.size() < 32) return fail("the font file is truncated");
    uint32_t header = get32(&d[8]), flags = get32(&d[12]), count = get32(&d[16]);
    uint32_t charsize = get32(&d[20]), height = get32(&d[24]), width = get32(&d[28]);
    if (width != 8 || height != 8)
        return fail("the font is " + std::to_string(width) + " x " + std::to_string(height) + ", not 8 x 8");
    if (charsize != 8) return fail("the font's glyph size does not match 8 x 8");
    if (count == 0 || count > 65536) return fail("the font's glyph count is not sensible");
    if ((flags & 1) == 0) return fail("the font has no Unicode table");
    uint64_t table = static_cast<uint64_t>(header) + static_cast<uint64_t>(count) * 8;
    if (header < 32 || table > d.size()) return fail("the font file is truncated");
    font.glyph_count = count;
    font.glyphs = d.data() + header;
    font.codes.assign(count, {});
    size_t pos = static_cast<size_t>(table);
    for (uint32_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (pos >= d.size()) return fail("the font's Unicode table is truncated");
            uint8_t b = d[pos];
            if (b == 0xFF) { ++pos; break; }
            if (b == 0xFE) { ++pos; in_sequence = true; continue; }
            uint32_t cp;
            if (!utf8_next(d, pos, d.size(), cp)) return fail("the font's Unicode table is malformed");
            if (!in_sequence) font.codes[g].push_back(cp);
        }
    }
    return true;
}

bool write_source(const char* path, const uint8_t glyphs[256][8]) {
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return fail("cannot create " + tmp + ": " + std::strerror(errno));
    std::fprintf(f, "// Generated by build_font from a console font; do not edit.\n"
                    "#include \"gfx/font8x8.h\"\n\nconst uint8_t font8x8[256][8] = {\n");
    for (int c = 0; c < 256; ++c) {
        std::fprintf(f, "    {");
        for (int r = 0; r < 8; ++r) std::fprintf(f, "0x%02X%s", glyphs[c][r], r < 7 ? ", " : "");
        std::fprintf(f, "}, // 0x%02X\n", c);
    }
    std::fprintf(f, "};\n");
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return fail(std::string("cannot write ") + path);
    }
    return true;
}

bool convert(const char* in, const char* out) {
    std::vector<uint8_t> data;
    if (!read_gz(in, data)) return false;
    Font font;
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        if (!parse_psf1(data, font)) return false;
    } else if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
        if (!parse_psf2(data, font)) return false;
    } else {
        return fail("not a PSF console font");
    }

    uint8_t glyphs[256][8] = {};
    int missing_ascii = 0;
    for (int c = 0; c < 256; ++c) {
        uint32_t want = CP437[c];
        if (want == 0) continue;
        bool found = false;
        for (uint32_t g = 0; g < font.glyph_count && !found; ++g)
            for (uint32_t cp : font.codes[g])
                if (cp == want) {
                    std::memcpy(glyphs[c], font.glyphs + static_cast<size_t>(g) * 8, 8);
                    found = true;
                    break;
                }
        if (!found && c >= 0x20 && c < 0x7F) ++missing_ascii;
    }
    // Without the printable ASCII characters the program could not write its texts.
    if (missing_ascii > 0)
        return fail("the font lacks " + std::to_string(missing_ascii) + " printable ASCII characters");
    return write_source(out, glyphs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_font IN.psf.gz OUT.cpp\n");
        return 2;
    }
    if (!convert(argv[1], argv[2])) {
        std::fprintf(stderr, "build_font: %s: %s\n", argv[1], error_text.c_str());
        return 1;
    }
    return 0;
}
