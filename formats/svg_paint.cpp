// The SVG paint library. Vector runs and not an embedded PNG: librsvg blurs an image in a
// pattern when it scales it, whatever image-rendering says. Swatches sit on multiples of
// 16 units, where the pattern's tiling starts, so each shows the pattern from its corner.
#include "formats/svg_paint.h"

#include "formats/one_bit.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr int COLUMNS = 8;
constexpr int MARGIN = 16, SWATCH = 64, PITCH_X = 96, PITCH_Y = 112, LABEL_GAP = 16;

// ---- reading: a small tag scanner, enough for our own files ---------------------------
//
// The reader looks at the file where it lies: tags, attributes and path data are views
// into it, never copies, so that reading costs little beyond the file itself however
// long a path or however many the patterns.

struct Tag {
    std::string_view name;
    // In the order written; a name given twice counts with its last value.
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    bool closing = false, self_closing = false;
};

// A name from the file as a message shows it: printable ASCII, one line, short.
std::string shown(std::string_view name)
{
    return ascii_name(std::string(name.substr(0, 160)), 40);
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next tag from `pos`, skipping text, comments, declarations and processing
// instructions. False at the end or when a tag does not close.
bool next_tag(std::string_view text, size_t& pos, Tag& tag, std::string& error)
{
    for (;;) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos)
            return false;
        if (text.compare(pos, 4, "<!--") == 0) {
            size_t end = text.find("-->", pos + 4);
            if (end == std::string_view::npos) {
                error = "an SVG whose comment does not end";
                return false;
            }
            pos = end + 3;
            continue;
        }
        if (text.compare(pos, 2, "<?") == 0 || text.compare(pos, 2, "<!") == 0) {
            size_t end = text.find('>', pos);
            if (end == std::string_view::npos) {
                error = "an SVG whose declaration does not end";
                return false;
            }
            pos = end + 1;
            continue;
        }
        break;
    }
    tag.name = {};
    tag.attributes.clear();
    tag.closing = tag.self_closing = false;
    size_t i = pos + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    size_t start = i;
    while (i < text.size() && !is_space(text[i]) && text[i] != '>' && text[i] != '/')
        ++i;
    tag.name = text.substr(start, i - start);
    for (;;) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size()) {
            error = "an SVG whose <" + shown(tag.name) + "> does not end";
            return false;
        }
        if (text[i] == '>') {
            pos = i + 1;
            return true;
        }
        if (text[i] == '/') {
            tag.self_closing = true;
            ++i;
            continue;
        }
        size_t name_start = i;
        while (i < text.size() && !is_space(text[i]) && text[i] != '=' && text[i] != '>')
            ++i;
        std::string_view name = text.substr(name_start, i - name_start);
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=') {
            error = "an SVG whose <" + shown(tag.name) + "> cannot be read";
            return false;
        }
        ++i;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            error = "an SVG whose <" + shown(tag.name) + "> cannot be read";
            return false;
        }
        char quote = text[i++];
        size_t end = text.find(quote, i);
        if (end == std::string_view::npos) {
            error = "an SVG whose <" + shown(tag.name) + "> does not end";
            return false;
        }
        tag.attributes.emplace_back(name, text.substr(i, end - i));
        i = end + 1;
    }
}

std::string_view attribute(const Tag& tag, std::string_view name)
{
    for (auto it = tag.attributes.rbegin(); it != tag.attributes.rend(); ++it)
        if (it->first == name)
            return it->second;
    return {};
}

// A whole number of a few digits, sign allowed.
bool small_int(std::string_view text, int& value)
{
    if (text.empty() || text.size() > 6)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        value = -value;
    return true;
}

bool zero_or_absent(const Tag& tag, std::string_view name)
{
    std::string_view v = attribute(tag, name);
    int n = 0;
    return v.empty() || (small_int(v, n) && n == 0);
}

bool is_white(std::string_view fill)
{
    return fill == "#fff" || fill == "#ffffff" || fill == "#FFF" || fill == "#FFFFFF" ||
           fill == "white";
}

bool is_black_or_unset(std::string_view fill)
{
    return fill.empty() || fill == "#000" || fill == "#000000" || fill == "black";
}

// The next word of path data from `i`: a letter alone, or a number (a '-' starts one),
// words apart by spaces or commas. Empty at the end.
std::string_view next_word(std::string_view d, size_t& i)
{
    while (i < d.size() && (is_space(d[i]) || d[i] == ','))
        ++i;
    if (i >= d.size())
        return {};
    const size_t start = i;
    if (std::isalpha(static_cast<unsigned char>(d[i])))
        return d.substr(i++, 1);
    if (d[i] == '-')
        ++i;
    while (i < d.size() && !std::isalpha(static_cast<unsigned char>(d[i])) && d[i] != '-' &&
           !is_space(d[i]) && d[i] != ',')
        ++i;
    return d.substr(start, i - start);
}

// Path data of runs: "M x y h w v1 h-w z" repeated, read word by word.
bool read_runs(std::string_view d, FillPattern& pattern)
{
    size_t i = 0;
    for (;;) {
        std::string_view w[10];
        w[0] = next_word(d, i);
        if (w[0].empty())
            return true;
        for (int k = 1; k < 10; ++k)
            w[k] = next_word(d, i);
        int x, y, run, one, back;
        if (w[9].empty() || w[0] != "M" || !small_int(w[1], x) || !small_int(w[2], y) ||
            w[3] != "h" || !small_int(w[4], run) || w[5] != "v" || !small_int(w[6], one) ||
            w[7] != "h" || !small_int(w[8], back) || (w[9] != "z" && w[9] != "Z"))
            return false;
        if (one != 1 || back != -run || run < 1 || x < 0 || y < 0 || y >= PATTERN_SIDE ||
            x + run > PATTERN_SIDE)
            return false;
        for (int k = x; k < x + run; ++k)
            set_pattern_pixel(pattern, k, y, true);
    }
}

} // namespace

namespace {

// The document grows in one block, reserved for it whole: each piece is appended where
// it lies and numbers are written in place, so that a library of 2047 patterns (3 MB)
// costs no temporary strings and no block grown and copied again.
struct SvgText {
    std::vector<uint8_t>& bytes;

    SvgText& operator<<(std::string_view text)
    {
        const auto* from = reinterpret_cast<const uint8_t*>(text.data());
        bytes.insert(bytes.end(), from, from + text.size());
        return *this;
    }
    SvgText& operator<<(int number)
    {
        char digits[16];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
        return *this << std::string_view(digits, size_t(end.ptr - digits));
    }
};

// A pattern's number padded as padded_number pads it.
void put_padded(SvgText& out, int number, int width)
{
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    for (long n = end.ptr - digits; number >= 0 && n < width; ++n)
        out << "0";
    out << std::string_view(digits, size_t(end.ptr - digits));
}

// The runs of set pixels of row `y`: bit 15 is its leftmost pixel.
uint16_t run_starts(const FillPattern& pattern, int y)
{
    const uint16_t row = pattern_row(pattern, y);
    return static_cast<uint16_t>(row & ~(row >> 1));
}

// The most the path data of a pattern takes: "M15 15h1v1h-1z" and two-digit widths.
size_t most_runs_size(const FillPattern& pattern)
{
    size_t runs = 0;
    for (int y = 0; y < PATTERN_SIDE; ++y)
        runs += size_t(std::popcount(run_starts(pattern, y)));
    return runs * std::string_view("M15 15h16v1h-16z").size();
}

// A number from 0 to 16 (a place or a width in a pattern): two characters are always
// stored, the second then overwritten where the number has one digit, so that random
// patterns cost no mispredicted branch a number.
char* put_small(char* to, unsigned n)
{
    const unsigned tens = n >= 10;
    to[0] = char(tens ? '1' : '0' + n);
    to[1] = char('0' + n - 10 * tens);
    return to + 1 + tens;
}

void put_runs(SvgText& out, const FillPattern& pattern)
{
    // Written a character at a time into a buffer of the most a pattern takes (128
    // runs), then appended once: a library holds a hundred thousand runs. Each run is
    // found by counting the clear and then the set bits before it.
    char text[128 * 16];
    char* to = text;
    for (unsigned y = 0; y < unsigned(PATTERN_SIDE); ++y) {
        uint32_t rest = uint32_t(pattern_row(pattern, y)) << 16; // pixel x at bit 31 - x
        unsigned x = 0;
        while (rest != 0) {
            const unsigned gap = unsigned(std::countl_zero(rest));
            rest <<= gap;
            const unsigned run = unsigned(std::countl_one(rest));
            rest = run < 32 ? rest << run : 0;
            x += gap;
            *to++ = 'M';
            to = put_small(to, x);
            *to++ = ' ';
            to = put_small(to, y);
            *to++ = 'h';
            to = put_small(to, run);
            std::memcpy(to, "v1h-", 4);
            to = put_small(to + 4, run);
            *to++ = 'z';
            x += run;
        }
    }
    out << std::string_view(text, size_t(to - text));
}

void put_svg_paint(std::span<const NumberedPattern> patterns, const std::string& library,
                   bool transparent, int number_width, std::vector<uint8_t>& bytes)
{
    const size_t count = patterns.size();
    const int columns = static_cast<int>(std::clamp<size_t>(count, 1, COLUMNS));
    const int rows = static_cast<int>(std::max<size_t>(1, (count + COLUMNS - 1) / COLUMNS));
    const int width = MARGIN + columns * PITCH_X, height = MARGIN + rows * PITCH_Y;
    // Every label is the library's name, a space and the number; every id its stem,
    // '-' and the number: both begin the same for every pattern.
    const std::string name = xml_escaped(ascii_name(library, 200));
    const std::string id = pattern_id_stem(library) + "-";
    const std::string_view path_head =
        transparent ? "      <path shape-rendering=\"crispEdges\" d=\""
                    : "      <rect width=\"16\" height=\"16\" fill=\"#fff\"/>\n"
                      "      <path fill=\"#000\" shape-rendering=\"crispEdges\" d=\"";
    // The pieces of a pattern's text besides its runs, its name and its number, with
    // room for the numbers: an upper bound of the whole.
    size_t size = 512 + 2 * name.size();
    for (const NumberedPattern& p : patterns)
        size +=
            760 + 3 * name.size() + 2 * id.size() + path_head.size() + most_runs_size(p.pattern);
    bytes.clear();
    bytes.reserve(size);
    SvgText out{bytes};

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\""
           " xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
           "     width=\""
        << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
        << "\">\n  <title>" << name << "</title>\n  <defs>\n";
    for (const NumberedPattern& p : patterns) {
        out << "    <pattern id=\"" << id << p.number << "\" inkscape:label=\"" << name << " ";
        put_padded(out, p.number, number_width);
        out << "\" inkscape:stockid=\"" << name << " ";
        put_padded(out, p.number, number_width);
        out << "\"\n             patternUnits=\"userSpaceOnUse\" width=\"16\" height=\"16\">\n"
            << path_head;
        put_runs(out, p.pattern);
        out << "\"/>\n    </pattern>\n";
    }
    out << "  </defs>\n";
    for (size_t i = 0; i < count; ++i) {
        const int x = MARGIN + static_cast<int>(i % COLUMNS) * PITCH_X;
        const int y = MARGIN + static_cast<int>(i / COLUMNS) * PITCH_Y;
        out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << SWATCH << "\" height=\""
            << SWATCH << "\" fill=\"url(#" << id << patterns[i].number << ")\"/>\n";
        // A grey frame just outside the swatch, so that a light pattern shows its edge.
        out << "  <rect x=\"" << (x - 1) << "\" y=\"" << (y - 1) << "\" width=\"" << (SWATCH + 2)
            << "\" height=\"" << (SWATCH + 2)
            << "\" fill=\"none\" stroke=\"#999\" stroke-width=\"1\" "
               "shape-rendering=\"crispEdges\"/>\n";
        out << "  <text x=\"" << x << "\" y=\"" << (y + SWATCH + LABEL_GAP)
            << "\" font-family=\"sans-serif\" font-size=\"12\">" << name << " ";
        put_padded(out, patterns[i].number, number_width);
        out << "</text>\n";
    }
    out << "</svg>\n";
}

} // namespace

std::string svg_runs(const FillPattern& pattern)
{
    std::vector<uint8_t> bytes;
    SvgText out{bytes};
    put_runs(out, pattern);
    return std::string(bytes.begin(), bytes.end());
}

std::string svg_paint_export(std::span<const NumberedPattern> patterns, const std::string& library,
                             bool transparent, int number_width)
{
    std::vector<uint8_t> bytes;
    put_svg_paint(patterns, library, transparent, number_width, bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool is_svg(std::span<const uint8_t> data)
{
    size_t i = 0;
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        i = 3;
    while (i < data.size() && is_space(static_cast<char>(data[i])))
        ++i;
    if (i >= data.size() || data[i] != '<')
        return false;
    std::string head(data.begin() + static_cast<long>(i),
                     data.begin() + static_cast<long>(std::min(data.size(), i + 4096)));
    return head.find("<svg") != std::string::npos;
}

bool svg_paint_import(std::span<const uint8_t> data, std::vector<FillPattern>& patterns,
                      std::string& error)
{
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const char* const not_ours = "an SVG pattern fillib did not write";
    std::vector<FillPattern> found;
    size_t pos = 0;
    Tag tag;
    bool inside = false;
    FillPattern pattern = {};
    std::string_view id;
    error.clear();
    while (next_tag(text, pos, tag, error)) {
        if (tag.name == "pattern" && !tag.closing) {
            id = attribute(tag, "id");
            if (inside || tag.self_closing || attribute(tag, "patternUnits") != "userSpaceOnUse" ||
                attribute(tag, "width") != "16" || attribute(tag, "height") != "16" ||
                !zero_or_absent(tag, "x") || !zero_or_absent(tag, "y") ||
                !attribute(tag, "patternTransform").empty() || !attribute(tag, "href").empty() ||
                !attribute(tag, "xlink:href").empty()) {
                error = std::string(not_ours) + " (" + (id.empty() ? "no id" : shown(id)) +
                        "): it reads 16 x 16 userSpaceOnUse patterns of pixel runs";
                return false;
            }
            inside = true;
            pattern = {};
            continue;
        }
        if (!inside)
            continue;
        if (tag.name == "pattern" && tag.closing) {
            found.push_back(pattern);
            inside = false;
            continue;
        }
        if (tag.closing || tag.name == "title" || tag.name == "desc")
            continue;
        bool ok = false;
        if (tag.name == "path" && attribute(tag, "transform").empty() &&
            is_black_or_unset(attribute(tag, "fill"))) {
            ok = read_runs(attribute(tag, "d"), pattern);
        } else if (tag.name == "rect" && attribute(tag, "transform").empty()) {
            std::string_view w = attribute(tag, "width"), h = attribute(tag, "height");
            int x = 0, y = 0;
            std::string_view xs = attribute(tag, "x"), ys = attribute(tag, "y");
            bool at = (xs.empty() || small_int(xs, x)) && (ys.empty() || small_int(ys, y));
            if (w == "16" && h == "16" && x == 0 && y == 0 && is_white(attribute(tag, "fill"))) {
                ok = at;
            } else if (w == "1" && h == "1" && at && x >= 0 && y >= 0 && x < PATTERN_SIDE &&
                       y < PATTERN_SIDE && is_black_or_unset(attribute(tag, "fill"))) {
                set_pattern_pixel(pattern, x, y, true);
                ok = true;
            }
        }
        if (!ok) {
            error = std::string(not_ours) + " (" + shown(id) + "): it holds a <" + shown(tag.name) +
                    "> drawn otherwise than fillib draws";
            return false;
        }
    }
    if (!error.empty())
        return false;
    if (inside) {
        error = "an SVG whose pattern " + shown(id) + " does not end";
        return false;
    }
    if (found.empty()) {
        error = "an SVG without patterns of fillib's: import reads the SVG that fillib export "
                "writes";
        return false;
    }
    patterns.insert(patterns.end(), found.begin(), found.end());
    return true;
}

namespace {

bool write_svg_paint(std::span<const NumberedPattern> patterns, const ExportOptions& options,
                     std::vector<uint8_t>& out, std::string&)
{
    put_svg_paint(patterns, options.library, options.transparent, options.number_width, out);
    return true;
}

bool read_svg_paint(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                    std::vector<std::string>&, std::string& error)
{
    return svg_paint_import(data, out, error);
}

} // namespace

extern const PictureFormat SVG_PAINT_FORMAT = {
    "svg",
    "SVG",
    ".svg",
    false,
    is_svg,
    write_svg_paint,
    read_svg_paint,
    "SVG paint library: a <pattern> LIBRARY-N a pattern, one file",
    EXPORT_TRANSPARENT,
    "Inkscape's Paint Servers (see install), browsers, editors"};
