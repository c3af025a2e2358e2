// The style sheet. The PNG goes in base64: it is smaller than percent-encoded SVG runs for
// most patterns, and image-rendering: pixelated keeps it sharp when background-size
// enlarges it.
#include "formats/css_classes.h"

#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"

// Turns each pattern into a PNG, the PNG into base64 text and the text into one CSS rule.
// write_css_classes does the work that can fail, checking the scale and making the pictures;
// css_classes_export then only joins strings, calling base64_encoded for each data URI.
std::string base64_encoded(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += digits[(v >> shift) & 63];
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
        // A missing byte counts as zero, and bytes[i + 1] is read only if it exists. One byte left
        // gives two digits and "==", two give three and "=": 0x4D alone becomes "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16 | (left == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += left == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string css_classes_export(const std::vector<CssPattern>& patterns, const std::string& library,
                               int scale)
{
    std::string size = std::to_string(PATTERN_SIDE * scale) + "px";
    // A comment may not hold "*/"; the name is made ASCII first.
    std::string name = ascii_name(library, 200);
    for (size_t at; (at = name.find("*/")) != std::string::npos;)
        name.replace(at, 2, "*_");
    std::string s = "/* " + name + ": fill patterns, 16 x 16 pixels, shown " +
                    std::to_string(scale) + " x " + std::to_string(scale) +
                    " screen pixels a pattern pixel */\n";
    for (const CssPattern& p : patterns) {
        s += "\n.fill-" + std::to_string(p.number) + " {\n" +
             "  background-image: url(\"data:image/png;base64," + base64_encoded(p.png) +
             "\");\n  background-repeat: repeat;\n  background-size: " + size + " " + size +
             ";\n  image-rendering: pixelated;\n}\n";
    }
    return s;
}

namespace {

bool write_css_classes(std::span<const NumberedPattern> patterns, const ExportOptions& options,
                       std::vector<uint8_t>& out, std::string& error)
{
    // Checked before any picture is made. `out` is assigned only after the last PNG succeeds, so a
    // failure leaves it as it was.
    if (options.scale < 1 || options.scale > EXPORT_MAX_SCALE) {
        error = "the scale must be 1 to " + std::to_string(EXPORT_MAX_SCALE);
        return false;
    }
    std::vector<CssPattern> pictures;
    for (const NumberedPattern& p : patterns) {
        // The entry goes in first, with an empty PNG, so that pattern_png can fill it in place.
        pictures.push_back({p.number, {}});
        if (!pattern_png(p.pattern, PATTERN_SIDE, pictures.back().png, error))
            return false;
    }
    const std::string text = css_classes_export(pictures, options.library, options.scale);
    out.assign(text.begin(), text.end());
    return true;
}

} // namespace

// A const at namespace scope is private to its file unless declared extern. The null pointers
// stand where a format that can be read has its test and its reader: this one is only written.
extern const PictureFormat CSS_CLASSES_FORMAT = {
    "css",        "CSS",
    ".css",       false,
    nullptr,      write_css_classes,
    nullptr,      "style sheet: a class .fill-N a pattern, one file",
    EXPORT_SCALE, "web pages: class=\"fill-N\" on any element"};
