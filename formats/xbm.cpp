// XBM: C source, one array `NAME_N_bits` a pattern with its NAME_N_width and
// NAME_N_height. XBM puts the leftmost pixel in the lowest bit, so every byte is
// mirrored. The reader takes X11 char arrays and X10 short arrays.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "formats/one_bit.h"
#include "formats/picture_format.h"

namespace {

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Token {
    enum Kind { WORD, NUMBER, PUNCT } kind;
    std::string text;
};

// C tokens, without comments; numbers keep their spelling (0x1f, 017, 31, -1).
std::vector<Token> c_tokens(std::span<const uint8_t> data)
{
    std::vector<Token> tokens;
    size_t i = 0, n = data.size();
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
        } else if (std::isalpha(c) || c == '_') {
            size_t start = i;
            while (i < n && (std::isalnum(data[i]) || data[i] == '_'))
                ++i;
            tokens.push_back({Token::WORD, std::string(data.begin() + static_cast<long>(start),
                                                       data.begin() + static_cast<long>(i))});
        } else if (std::isdigit(c)) {
            // X11's own bitmaps have names that begin with a digit (1x1_bits), which
            // its reader takes: a digit-first token with an underscore is a name.
            size_t start = i;
            while (i < n && (std::isalnum(data[i]) || data[i] == '_'))
                ++i;
            std::string text(data.begin() + static_cast<long>(start),
                             data.begin() + static_cast<long>(i));
            bool name = text.find('_') != std::string::npos;
            tokens.push_back({name ? Token::WORD : Token::NUMBER, text});
        } else {
            tokens.push_back({Token::PUNCT, std::string(1, static_cast<char>(c))});
            ++i;
        }
    }
    return tokens;
}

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
    std::vector<std::string> tile_notes;
    std::vector<Token> t = c_tokens(data);
    std::map<std::string, long> defines;
    std::vector<FillPattern> patterns;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::PUNCT && t[i].text == "#" && i + 3 < t.size() &&
            t[i + 1].text == "define" && t[i + 2].kind == Token::WORD &&
            t[i + 3].kind == Token::NUMBER) {
            long value;
            if (c_number(t[i + 3].text, value))
                defines[t[i + 2].text] = value;
            i += 3;
            continue;
        }
        if (t[i].kind != Token::WORD || !ends_with(t[i].text, "_bits"))
            continue;
        // The element type, among the words that come before the name.
        bool shorts = false;
        for (size_t k = i; k > 0 && k + 4 > i; --k)
            if (t[k - 1].text == "short")
                shorts = true;
        std::string prefix = t[i].text.substr(0, t[i].text.size() - 5);
        size_t j = i + 1;
        while (j < t.size() && t[j].text != "{" && t[j].text != ";")
            ++j;
        if (j >= t.size() || t[j].text != "{")
            continue;
        auto width = defines.find(prefix + "_width"), height = defines.find(prefix + "_height");
        if (width == defines.end() || height == defines.end()) {
            error = t[i].text + ": no " + prefix + "_width and " + prefix + "_height";
            return false;
        }
        if (width->second < 1 || width->second > 16 || height->second < 1 || height->second > 16 ||
            !tile_size_ok(static_cast<int>(width->second), static_cast<int>(height->second),
                          error)) {
            error = t[i].text + ": " + std::to_string(width->second) + " x " +
                    std::to_string(height->second) +
                    ", neither 16 x 16 nor a tile of 8, 4, 2 or 1 pixels a side";
            return false;
        }
        const int w = static_cast<int>(width->second), h = static_cast<int>(height->second);
        // Each row in whole elements: bytes of 8 pixels, or X10's shorts of 16.
        const int per_row = shorts ? 1 : (w + 7) / 8;
        std::vector<long> values;
        for (++j; j < t.size() && t[j].text != "}"; ++j) {
            if (t[j].text == ",")
                continue;
            bool negative = false;
            if (t[j].text == "-" && j + 1 < t.size()) {
                negative = true;
                ++j;
            }
            long value;
            if (t[j].kind != Token::NUMBER || !c_number(t[j].text, value)) {
                error = t[i].text + ": \"" + t[j].text + "\" is not a number";
                return false;
            }
            values.push_back(negative ? -value : value);
            if (values.size() > 64)
                break;
        }
        if (j >= t.size()) {
            error = t[i].text + ": the array does not end";
            return false;
        }
        size_t wanted = size_t(per_row) * h;
        if (values.size() != wanted) {
            error = t[i].text + ": " + std::to_string(values.size()) + " values, not " +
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
            tile_notes.push_back(t[i].text + ": " + note);
        patterns.push_back(pattern);
        i = j;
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
