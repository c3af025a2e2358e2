// XBM: C source, one array `NAME_N_bits` a pattern with its NAME_N_width and
// NAME_N_height. XBM puts the leftmost pixel in the lowest bit, so every byte is
// mirrored. The reader takes X11 char arrays and X10 short arrays.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "formats/library_file.h"
#include "formats/one_bit.h"
#include "formats/picture_format.h"

namespace {

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Token {
    enum Kind { WORD, NUMBER, PUNCT } kind = PUNCT;
    std::string text;
};

constexpr size_t MAX_TOKEN = 256;
// Far more than an XBM of a full library needs, comments and all: a bigger file is
// refused before it is read.
constexpr size_t XBM_MOST_BYTES = 16u << 20;
constexpr size_t MOST_DEFINES = 65536;

// C tokens one at a time, without comments; numbers keep their spelling (0x1f, 017,
// 31, -1). A cursor over the bytes: a huge file costs no memory beyond itself, and
// looking ahead is taking the position back.
struct Lexer {
    std::span<const uint8_t> data;
    size_t i = 0;

    // The next token; false at the end.
    bool next(Token& token)
    {
        const size_t n = data.size();
        while (i < n) {
            int c = data[i];
            if (is_space(c)) {
                ++i;
            } else if (c == '/' && i + 1 < n && data[i + 1] == '*') {
                size_t end = i + 2;
                while (end + 1 < n && !(data[end] == '*' && data[end + 1] == '/'))
                    ++end;
                i = end + 2;
            } else if (c == '/' && i + 1 < n && data[i + 1] == '/') {
                while (i < n && data[i] != '\n')
                    ++i;
            } else if (std::isalpha(c) || c == '_' || std::isdigit(c)) {
                // X11's own bitmaps have names that begin with a digit (1x1_bits), which
                // its reader takes: a digit-first token with an underscore is a name.
                const size_t start = i;
                while (i < n && (std::isalnum(data[i]) || data[i] == '_'))
                    ++i;
                // A name or number longer than any in a bitmap is kept only in part.
                const size_t length = std::min<size_t>(i - start, MAX_TOKEN);
                token.text.assign(data.begin() + static_cast<long>(start),
                                  data.begin() + static_cast<long>(start + length));
                token.kind = std::isdigit(c) && token.text.find('_') == std::string::npos
                                 ? Token::NUMBER
                                 : Token::WORD;
                return true;
            } else {
                token = {Token::PUNCT, std::string(1, static_cast<char>(c))};
                ++i;
                return true;
            }
        }
        return false;
    }
};

bool c_number(const std::string& text, long& value)
{
    if (text.empty() || text.size() > 12)
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() > suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

uint8_t reverse_bits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

std::string c_identifier(const std::string& name)
{
    std::string id;
    for (char c : name)
        id += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (id.empty())
        id = "fill";
    if (std::isdigit(static_cast<unsigned char>(id[0])))
        id = "_" + id;
    return id;
}

bool write_xbm(std::span<const NumberedPattern> patterns, const ExportOptions& options,
               std::vector<uint8_t>& out, std::string&)
{
    std::string base = c_identifier(options.name), text;
    for (const NumberedPattern& p : patterns) {
        std::string id = base + "_" + std::to_string(p.number);
        text += "#define " + id + "_width 16\n#define " + id + "_height 16\nstatic unsigned char " +
                id + "_bits[] = {";
        for (int i = 0; i < 32; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", reverse_bits(p.pattern.bytes[i]));
            text += (i % 12 == 0 ? "\n   " : " ");
            text += hex;
            if (i < 31)
                text += ",";
        }
        text += " };\n";
    }
    out.assign(text.begin(), text.end());
    return true;
}

bool read_xbm(std::span<const uint8_t> data, std::vector<FillPattern>& out,
              std::vector<std::string>& notes, std::string& error)
{
    if (data.size() > XBM_MOST_BYTES) {
        error = std::to_string(data.size()) + " bytes, more than an XBM of " +
                std::to_string(MAX_LIBRARY_PATTERNS) + " patterns needs (at most " +
                std::to_string(XBM_MOST_BYTES) + ")";
        return false;
    }
    std::vector<std::string> tile_notes;
    std::map<std::string, long> defines;
    std::vector<FillPattern> patterns;
    Lexer lex = {data, 0};
    Token t, before[3]; // the token, and the three before it
    auto step = [&](Token& token) {
        before[0] = std::move(before[1]);
        before[1] = std::move(before[2]);
        before[2] = token;
        return lex.next(token);
    };
    for (bool more = lex.next(t); more; more = step(t)) {
        if (t.kind == Token::PUNCT && t.text == "#") {
            const size_t mark = lex.i;
            Token d, name, number;
            if (lex.next(d) && d.text == "define" && lex.next(name) && name.kind == Token::WORD &&
                lex.next(number) && number.kind == Token::NUMBER) {
                long value;
                if (c_number(number.text, value)) {
                    if (defines.size() >= MOST_DEFINES && defines.count(name.text) == 0) {
                        error = "more than " + std::to_string(MOST_DEFINES) + " #defines";
                        return false;
                    }
                    defines[name.text] = value;
                }
                t = number;
                continue;
            }
            lex.i = mark;
            continue;
        }
        if (t.kind != Token::WORD || !ends_with(t.text, "_bits"))
            continue;
        // The element type, among the words that come before the name.
        bool shorts = false;
        for (const Token& b : before)
            if (b.text == "short")
                shorts = true;
        const std::string array = t.text;
        const std::string prefix = array.substr(0, array.size() - 5);
        const size_t after_name = lex.i;
        Token u;
        bool open = false;
        while (lex.next(u)) {
            if (u.text == "{" || u.text == ";") {
                open = u.text == "{";
                break;
            }
        }
        if (!open) {
            lex.i = after_name; // a declaration only: go on after the name
            continue;
        }
        auto width = defines.find(prefix + "_width"), height = defines.find(prefix + "_height");
        if (width == defines.end() || height == defines.end()) {
            error = array + ": no " + prefix + "_width and " + prefix + "_height";
            return false;
        }
        if (width->second < 1 || width->second > 16 || height->second < 1 || height->second > 16 ||
            !tile_size_ok(static_cast<int>(width->second), static_cast<int>(height->second),
                          error)) {
            error = array + ": " + std::to_string(width->second) + " x " +
                    std::to_string(height->second) +
                    ", neither 16 x 16 nor a tile of 8, 4, 2 or 1 pixels a side";
            return false;
        }
        const int w = static_cast<int>(width->second), h = static_cast<int>(height->second);
        // Each row in whole elements: bytes of 8 pixels, or X10's shorts of 16.
        const int per_row = shorts ? 1 : (w + 7) / 8;
        const size_t wanted = size_t(per_row) * h;
        std::vector<long> values;
        bool ended = false;
        while (lex.next(u)) {
            if (u.text == "}") {
                ended = true;
                break;
            }
            if (u.text == ",")
                continue;
            bool negative = false;
            if (u.text == "-" && lex.next(u))
                negative = true;
            long value;
            if (u.kind != Token::NUMBER || !c_number(u.text, value)) {
                error = array + ": \"" + u.text + "\" is not a number";
                return false;
            }
            // More than the bitmap holds is refused at once, whatever follows.
            if (values.size() == wanted) {
                error = array + ": more than " + std::to_string(wanted) + " values";
                return false;
            }
            values.push_back(negative ? -value : value);
        }
        if (!ended) {
            error = array + ": the array does not end";
            return false;
        }
        if (values.size() != wanted) {
            error = array + ": " + std::to_string(values.size()) + " values, not " +
                    std::to_string(wanted);
            return false;
        }
        OneBitImage picture = {w, h, std::vector<uint8_t>(size_t(w) * h, 0)};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                long v = shorts ? values[y] : values[size_t(per_row) * y + x / 8];
                int bit = shorts ? x : x % 8;
                picture.pixels[size_t(y) * w + x] = (v >> bit) & 1;
            }
        }
        FillPattern pattern;
        std::string note;
        if (!pattern_of_image(picture, pattern, note, error))
            return false;
        if (!note.empty())
            tile_notes.push_back(array + ": " + note);
        if (patterns.size() == size_t(MAX_LIBRARY_PATTERNS)) {
            error = "more than " + std::to_string(MAX_LIBRARY_PATTERNS) +
                    " bitmaps, more than a library holds";
            return false;
        }
        patterns.push_back(pattern);
        t = u;
    }
    if (patterns.empty()) {
        error = "no XBM bitmap found";
        return false;
    }
    out.insert(out.end(), patterns.begin(), patterns.end());
    notes.insert(notes.end(), tile_notes.begin(), tile_notes.end());
    return true;
}

// C source holding an array whose name ends in _bits, within its first 64 KiB.
bool recognise_xbm(std::span<const uint8_t> data)
{
    std::string_view text(reinterpret_cast<const char*>(data.data()),
                          std::min<size_t>(data.size(), 1 << 16));
    return text.find("_bits") != std::string_view::npos;
}

} // namespace

extern const PictureFormat XBM_FORMAT = {"xbm",
                                         "XBM",
                                         ".xbm",
                                         false,
                                         recognise_xbm,
                                         write_xbm,
                                         read_xbm,
                                         "X bitmap: an array NAME_N_bits a pattern, one file",
                                         0,
                                         "X11 (bitmap, xsetroot -bitmap) and C sources"};
