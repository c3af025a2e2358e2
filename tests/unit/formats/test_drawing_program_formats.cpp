// The picture formats for drawing programs (GIMP pattern, one-bit bitmap, SVG paint
// library, style sheet, pattern list) and the small-tile repeat: exact round trips over
// every transform of a pattern without symmetry, the bytes each reader relies on, and
// what import refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/css_classes.h"
#include "formats/gimp_pattern.h"
#include "formats/office_pattern_list.h"
#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"
#include "formats/svg_paint.h"
#include "formats/windows_bitmap.h"
#include "tools/fillib/pattern_ops.h"
#include "tools/fillib/tests/test_patterns.h"

namespace {

// An "F" with a dot at (1,1) and (12,3) and the bottom-right pixel: every flip, turn,
// shift or inversion of it differs from it.
const uint16_t F_ROWS[16] = {0xffc0, 0xc000, 0x8000, 0x8008, 0x8000, 0x8000, 0x8000, 0xfc00,
                             0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8001};

FillPattern f_pattern()
{
    // Starts from a clear cell, so that F_ROWS alone decides the picture. Bit 15 of a row is
    // column 0: 0xffc0 sets columns 0 to 9, 0x8001 sets columns 0 and 15.
    FillPattern p = {};
    for (int y = 0; y < 16; ++y)
        set_pattern_row(p, y, F_ROWS[y]);
    return p;
}

// The F under all eight symmetries of the square, each also inverted, folded and
// shifted, plus the empty and the full cell.
std::vector<NumberedPattern> transforms_library()
{
    // Numbers run from 1 without gaps: the empty cell is 1, the full one 2, then four patterns for
    // each symmetry (as turned, inverted, folded, shifted). The tests rely on this: the SVG test
    // looks for the label ending in 03.
    std::vector<NumberedPattern> out;
    int number = 1;
    FillPattern empty = {}, full = {};
    invert_pattern(full);
    out.push_back({number++, empty});
    out.push_back({number++, full});
    for (int s = 0; s < SYMMETRY_COUNT; ++s) {
        PatternTransform t = {static_cast<uint8_t>(s), 0, 0, false};
        FillPattern p = apply_transform(f_pattern(), t);
        out.push_back({number++, p});
        // Each variant starts from its own copy of p, so it differs from the turned F by one
        // operation and not by several piled up.
        FillPattern inverted = p, folded = p, shifted = p;
        invert_pattern(inverted);
        fold_pattern(folded);
        shift_pattern(shifted, 3, -5);
        out.push_back({number++, inverted});
        out.push_back({number++, folded});
        out.push_back({number++, shifted});
    }
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& s)
{
    // Copies by length, so NUL bytes inside a string built with a count come through. A plain
    // literal converted to std::string stops at its first NUL.
    return std::vector<uint8_t>(s.begin(), s.end());
}

uint32_t be32(const std::vector<uint8_t>& d, size_t at)
{
    // Big-endian, as GIMP patterns store their numbers. The casts come before the shifts because a
    // byte promotes to a signed int, which 0x80 << 24 would overflow. There is no range check: at
    // + 3 must lie inside d.
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    // Little-endian, for the bitmap and ZIP fields. The bytes 3E 00 00 00 give 62. As with be32,
    // the caller makes sure that four bytes are there.
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

// Every format that import reads gives back every pattern exactly, with each export
// option that changes the file (a clear background).
TEST(NewCodecs, EveryReadableFormatRoundTripsEveryTransform)
{
    const std::vector<NumberedPattern> library = transforms_library();
    for (const PictureFormat* format : picture_formats()) {
        // The loop goes over the registered formats, so a format newly given a reader is tested
        // here without a change to this test. One without a reader has nothing to come back
        // through and is passed over.
        if (format->read == nullptr)
            continue;
        for (bool transparent : {false, true}) {
            if (transparent && !(format->options & EXPORT_TRANSPARENT))
                continue;
            SCOPED_TRACE(std::string(format->name) + (transparent ? " transparent" : ""));
            ExportOptions options;
            options.name = options.library = "my fills";
            options.transparent = transparent;
            std::vector<std::vector<NumberedPattern>> files;
            // A format that holds one pattern a file gets as many files as the library has
            // patterns; the others get one file with the whole library. Both cases then go through
            // the same loop.
            if (format->one_file_a_pattern)
                for (const NumberedPattern& p : library)
                    files.push_back({p});
            else
                files.push_back(library);
            // Declared outside the file loop because the import must add to what is there: with
            // one pattern a file, got reaches the library's size only after the last file.
            std::vector<FillPattern> got;
            std::vector<std::string> notes;
            for (const std::vector<NumberedPattern>& file : files) {
                std::vector<uint8_t> data;
                std::string error;
                ASSERT_TRUE(format->write(file, options, data, error)) << error;
                // The pointers are compared, so the content must lead to this very entry of the
                // format table. import_patterns is given bytes and no file name, so a format taken
                // for another one would fail there.
                ASSERT_EQ(format_of_content(data), format);
                ASSERT_TRUE(import_patterns(data, got, notes, error)) << error;
            }
            // An assertion and not an expectation: the loop below indexes library by got's size
            // and must not run past its end.
            ASSERT_EQ(got.size(), library.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(got[i] == library[i].pattern) << "pattern " << i + 1;
            // A 16 x 16 pattern in two colours needs neither repeating nor a darkness rule, so the
            // import has nothing to remark on.
            EXPECT_TRUE(notes.empty());
        }
    }
}

TEST(NewCodecs, SvgLibraryLabelsAndBackground)
{
    std::vector<NumberedPattern> library = transforms_library();
    for (bool transparent : {false, true}) {
        std::string svg = svg_paint_export(library, "my <fills>", transparent, 2);
        // The label keeps the name's own characters, escaped for XML, and pads the number to the
        // width of 2. The id further down swaps the space and both angle brackets for underscores
        // and leaves the number unpadded, hence my__fills_-3.
        EXPECT_NE(svg.find("inkscape:label=\"my &lt;fills&gt; 03\""), std::string::npos);
        EXPECT_NE(svg.find("inkscape:stockid=\"my &lt;fills&gt; 03\""), std::string::npos);
        EXPECT_NE(svg.find("<pattern id=\"my__fills_-3\""), std::string::npos);
        EXPECT_NE(svg.find("fill=\"url(#my__fills_-3)\""), std::string::npos);
        // The pixels must be drawn as paths; an embedded raster picture would show up as an image
        // element.
        EXPECT_EQ(svg.find("<image"), std::string::npos);
        // Each line checks both ways at once: the colour must be missing when transparent is true
        // and present when it is false.
        EXPECT_EQ(svg.find("fill=\"#fff\"") == std::string::npos, transparent);
        EXPECT_EQ(svg.find("fill=\"#000\"") == std::string::npos, transparent);
    }
}

// The SVG's bytes as importers read them, whole: the document's size and title, each
// pattern's id, labels, background and runs (rows of one pixel, of a whole row, at
// both edges, two-digit places and widths), each swatch with its frame and label,
// names escaped and numbers padded.
TEST(NewCodecs, SvgLibraryTextIsExactlyTheFormat)
{
    // Rows chosen for their runs. 0x807F is column 0 and columns 9 to 15, so h1 and h7; 0xAAAA is
    // eight single pixels at the even columns; 0x0030 is columns 10 and 11, one run of width 2.
    const std::vector<NumberedPattern> two = {
        {1, rows({0xFFFF, 0x0001, 0x807F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {2, rows({0, 0, 0, 0xAAAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0030})}};
    // Swatches sit 96 apart, which gives a width of 16 + 2 * 96 = 208 for two patterns and 112 for
    // one. Each frame lies one unit outside its 64-unit swatch: 15 and 66 against 16 and 64.
    EXPECT_EQ(svg_paint_export(two, "A&<b> \"c\"", false, 1),
              R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     width="208" height="128" viewBox="0 0 208 128">
  <title>A&amp;&lt;b&gt; &quot;c&quot;</title>
  <defs>
    <pattern id="A__b___c_-1" inkscape:label="A&amp;&lt;b&gt; &quot;c&quot; 1" inkscape:stockid="A&amp;&lt;b&gt; &quot;c&quot; 1"
             patternUnits="userSpaceOnUse" width="16" height="16">
      <rect width="16" height="16" fill="#fff"/>
      <path fill="#000" shape-rendering="crispEdges" d="M0 0h16v1h-16zM15 1h1v1h-1zM0 2h1v1h-1zM9 2h7v1h-7z"/>
    </pattern>
    <pattern id="A__b___c_-2" inkscape:label="A&amp;&lt;b&gt; &quot;c&quot; 2" inkscape:stockid="A&amp;&lt;b&gt; &quot;c&quot; 2"
             patternUnits="userSpaceOnUse" width="16" height="16">
      <rect width="16" height="16" fill="#fff"/>
      <path fill="#000" shape-rendering="crispEdges" d="M0 3h1v1h-1zM2 3h1v1h-1zM4 3h1v1h-1zM6 3h1v1h-1zM8 3h1v1h-1zM10 3h1v1h-1zM12 3h1v1h-1zM14 3h1v1h-1zM10 15h2v1h-2z"/>
    </pattern>
  </defs>
  <rect x="16" y="16" width="64" height="64" fill="url(#A__b___c_-1)"/>
  <rect x="15" y="15" width="66" height="66" fill="none" stroke="#999" stroke-width="1" shape-rendering="crispEdges"/>
  <text x="16" y="96" font-family="sans-serif" font-size="12">A&amp;&lt;b&gt; &quot;c&quot; 1</text>
  <rect x="112" y="16" width="64" height="64" fill="url(#A__b___c_-2)"/>
  <rect x="111" y="15" width="66" height="66" fill="none" stroke="#999" stroke-width="1" shape-rendering="crispEdges"/>
  <text x="112" y="96" font-family="sans-serif" font-size="12">A&amp;&lt;b&gt; &quot;c&quot; 2</text>
</svg>
)svg");
    // The one pattern passed here is number 2, and the id and label must say 2, not its place in
    // the list. With a clear background the white rect and the path's fill are both left out, and
    // the path takes SVG's default fill, black.
    EXPECT_EQ(svg_paint_export({&two[1], 1}, "two", true, 3),
              R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     width="112" height="128" viewBox="0 0 112 128">
  <title>two</title>
  <defs>
    <pattern id="two-2" inkscape:label="two 002" inkscape:stockid="two 002"
             patternUnits="userSpaceOnUse" width="16" height="16">
      <path shape-rendering="crispEdges" d="M0 3h1v1h-1zM2 3h1v1h-1zM4 3h1v1h-1zM6 3h1v1h-1zM8 3h1v1h-1zM10 3h1v1h-1zM12 3h1v1h-1zM14 3h1v1h-1zM10 15h2v1h-2z"/>
    </pattern>
  </defs>
  <rect x="16" y="16" width="64" height="64" fill="url(#two-2)"/>
  <rect x="15" y="15" width="66" height="66" fill="none" stroke="#999" stroke-width="1" shape-rendering="crispEdges"/>
  <text x="16" y="96" font-family="sans-serif" font-size="12">two 002</text>
</svg>
)svg");
}

// Names that sort as the library is ordered, and ids that are valid XML names, unique
// to the library and the same whatever the library's size.
TEST(NewCodecs, LabelsAndIds)
{
    struct Width {
        size_t count;
        int width;
    };
    // The counts lie on both sides of the steps from one digit to two and from two to three. An
    // empty library still gets a width of 1.
    for (Width w : {Width{0, 1}, Width{1, 1}, Width{9, 1}, Width{10, 2}, Width{14, 2}, Width{99, 2},
                    Width{100, 3}, Width{2047, 4}})
        EXPECT_EQ(number_width(w.count), w.width) << w.count;
    EXPECT_EQ(pattern_label("VAR", 1, 2), "VAR 01");
    EXPECT_EQ(pattern_label("VAR", 14, 2), "VAR 14");
    EXPECT_EQ(pattern_label("DEMO", 1, 4), "DEMO 0001");
    EXPECT_EQ(pattern_label("DEMO", 2047, 4), "DEMO 2047");
    // The width is a minimum: a number with more digits than that is written whole and never cut.
    EXPECT_EQ(padded_number(123, 2), "123");
    // Plain string order is what a file list or palette sorts by. Without padding "DEMO 10" would
    // come before "DEMO 2"; with four digits 0002 comes before 0010.
    std::vector<std::string> labels;
    for (int n = 1; n <= 2047; ++n)
        labels.push_back(pattern_label("DEMO", n, number_width(2047)));
    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
    struct Id {
        const char* library;
        int number;
        const char* id;
    };
    // Letters, digits, underscore, dot and hyphen stay and any other byte becomes an underscore,
    // so a two-byte UTF-8 letter gives two. An XML name may not begin with a digit, hyphen or dot,
    // so those get an underscore in front, and an empty name becomes a lone underscore.
    for (Id c : {Id{"VAR", 1, "VAR-1"}, Id{"DEMO", 2047, "DEMO-2047"},
                 Id{"my fills 2", 3, "my_fills_2-3"}, Id{"2nd", 1, "_2nd-1"}, Id{"-x", 1, "_-x-1"},
                 Id{".a", 1, "_.a-1"}, Id{"", 5, "_-5"}, Id{"caf\xc3\xa9", 1, "caf__-1"},
                 Id{"a\"b<c>&", 1, "a_b_c__-1"}, Id{"x.y_z+w", 7, "x.y_z_w-7"}})
        EXPECT_EQ(pattern_id(c.library, c.number), c.id) << c.library;
}

TEST(NewCodecs, GimpPatternHeader)
{
    FillPattern f = f_pattern();
    std::vector<uint8_t> grey = gimp_pattern_export(f, "fillib grey", false);
    ASSERT_EQ(grey.size(), 292u); // 24 + 12 (name and NUL) + 256
    // The header is big-endian 32-bit words: header size with the name counted (24 + 12 = 36),
    // version, width, height, bytes a pixel. The magic follows at 20 and the name at 24.
    EXPECT_EQ(be32(grey, 0), 36u);
    EXPECT_EQ(be32(grey, 4), 1u);
    EXPECT_EQ(be32(grey, 8), 16u);
    EXPECT_EQ(be32(grey, 12), 16u);
    EXPECT_EQ(be32(grey, 16), 1u);
    EXPECT_EQ(std::string(grey.begin() + 20, grey.begin() + 24), "GPAT");
    // The count of 12 takes in the literal's own terminator after its 11 characters, so the
    // comparison covers the NUL in the file too.
    EXPECT_EQ(std::string(grey.begin() + 24, grey.begin() + 36), std::string("fillib grey", 12));
    EXPECT_EQ(grey[36], 0x00);       // (0,0) set: black
    EXPECT_EQ(grey[36 + 10], 0xFF);  // (10,0) clear: white
    EXPECT_EQ(grey[36 + 255], 0x00); // (15,15) set
    std::vector<uint8_t> clear = gimp_pattern_export(f, "fillib grey", true);
    // A clear background needs an alpha byte, so each pixel takes four bytes: 16 * 16 * 4 = 1024.
    // The header and the name stay as they were.
    ASSERT_EQ(clear.size(), 24u + 12 + 1024);
    EXPECT_EQ(be32(clear, 16), 4u);
    // Set and unset pixels are both black here; the fourth byte, the alpha, is all that tells them
    // apart.
    const uint8_t set[4] = {0, 0, 0, 255}, unset[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&clear[36], set, 4), 0);
    EXPECT_EQ(std::memcmp(&clear[36 + 4 * 10], unset, 4), 0);
    // Names become ASCII and stay within GIMP's limit, NUL counted.
    std::vector<uint8_t> odd = gimp_pattern_export(f, "caf\xc3\xa9" + std::string(400, 'x'), false);
    // The name passed in is 405 bytes long, so it has to be cut. The header size then counts
    // GIMP_PATTERN_NAME_MAX characters and the NUL, which stands right behind the last of them.
    EXPECT_EQ(be32(odd, 0), 24u + GIMP_PATTERN_NAME_MAX + 1);
    // Index 3 is the first byte of the accented letter after "caf".
    EXPECT_EQ(odd[24 + 3], '_');
    EXPECT_EQ(odd[24 + GIMP_PATTERN_NAME_MAX], 0);
}

// A hand-made GIMP pattern of `depth` bytes a pixel.
std::vector<uint8_t> pat_file(int width, int height, int depth,
                              const std::vector<uint8_t>& pixel_bytes)
{
    // The header is built from the arguments, and pixel_bytes is appended without comparing its
    // length to them. The refusal tests use this to make files whose data is too short for their
    // stated size.
    std::vector<uint8_t> d;
    auto u32 = [&d](uint32_t v) {
        // High byte first, the order be32 reads: 26 becomes 00 00 00 1A.
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(static_cast<uint8_t>(v >> s));
    };
    // 24 bytes of fixed fields and 2 for the name, the letter p and its NUL, which are appended
    // after the magic. A longer name would need this number changed too.
    u32(24 + 2);
    u32(1);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u32(static_cast<uint32_t>(depth));
    d.insert(d.end(), {'G', 'P', 'A', 'T', 'p', 0});
    d.insert(d.end(), pixel_bytes.begin(), pixel_bytes.end());
    return d;
}

TEST(NewCodecs, GimpPatternOfAnyDepthIsDarkAndOpaque)
{
    // Two pixels each: (dark opaque, light) or, with alpha, (dark opaque, dark clear).
    struct Case {
        // One byte is grey, two are grey and alpha, three are red, green and blue, four add an
        // alpha.
        int depth;
        std::vector<uint8_t> pixels;
        // Only the second pixel varies, since the first is set in each case. An alpha of 0 or 100
        // out of 255 makes a black pixel count as clear.
        uint8_t want_second;
    };
    const Case cases[] = {
        {1, {10, 200}, 0},
        {2, {10, 255, 10, 0}, 0},
        {3, {0, 0, 0, 255, 255, 255}, 0},
        {3, {0, 0, 0, 20, 40, 90}, 1}, // dark blue is set
        {4, {0, 0, 0, 255, 0, 0, 0, 100}, 0},
    };
    for (const Case& c : cases) {
        OneBitImage image;
        std::string name, error;
        ASSERT_TRUE(gimp_pattern_import(pat_file(2, 1, c.depth, c.pixels), image, name, error))
            << error;
        EXPECT_EQ(name, "p");
        // The size is asserted before the two pixels are read by index.
        ASSERT_EQ(image.pixels.size(), 2u);
        EXPECT_EQ(image.pixels[0], 1) << "depth " << c.depth;
        EXPECT_EQ(image.pixels[1], c.want_second) << "depth " << c.depth;
    }
}

TEST(NewCodecs, GimpPatternRefusals)
{
    struct Case {
        std::vector<uint8_t> data;
        const char* says;
    };
    std::vector<uint8_t> photoshop = bytes_of("8BPT" + std::string(40, '\0'));
    std::vector<uint8_t> version2 = pat_file(1, 1, 1, {0});
    // Byte 7 is the low byte of the big-endian version word at 4, so this turns version 1 into 2.
    version2[7] = 2;
    std::vector<uint8_t> long_header = pat_file(1, 1, 1, {0});
    // The low byte of the header size: it now claims 200 bytes in a file of 27, so the pixels
    // would begin past the end.
    long_header[3] = 200;
    // Each file breaks one rule, so the message shows which check refused it. The 3 x 3 picture
    // has all its 9 pixels and fails on its size alone; the 16 x 16 one is a single byte short of
    // 256. The 20000-wide one has no pixels at all, so the limit must be checked before the data's
    // length.
    const Case cases[] = {
        {photoshop, "GPAT"},
        {version2, "version 2"},
        {long_header, "header size"},
        {pat_file(1, 1, 5, {0, 0, 0, 0, 0}), "5 bytes a pixel"},
        {pat_file(3, 3, 1, std::vector<uint8_t>(9, 0)), "3 x 3"},
        {pat_file(16, 16, 1, std::vector<uint8_t>(255, 0)), "end early"},
        {pat_file(20000, 1, 1, {}), "10000"},
    };
    for (const Case& c : cases) {
        OneBitImage image;
        std::string name, error;
        EXPECT_FALSE(gimp_pattern_import(c.data, image, name, error)) << c.says;
        // Compares a part of the message only, so its wording can change around the words that
        // name the cause.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(NewCodecs, WindowsBitmapLayout)
{
    FillPattern f = f_pattern();
    std::vector<uint8_t> bmp = windows_bitmap_export(f);
    // 14 bytes of file header, 40 of picture header, 8 for two palette entries and 16 rows of 4
    // bytes: 126. A row has 2 bytes of pixels and is padded to a multiple of four.
    ASSERT_EQ(bmp.size(), 126u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), 126u);
    // Where the pixels begin: 14 + 40 + 8 = 62.
    EXPECT_EQ(le32(bmp, 10), 62u);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 16u);
    EXPECT_EQ(le32(bmp, 22), 16u);
    EXPECT_EQ(bmp[28], 1);
    // The number of palette entries in use.
    EXPECT_EQ(le32(bmp, 46), 2u);
    // Bottom row first: row 15 is 8001, row 0 (ffc0) comes last.
    EXPECT_EQ(bmp[62], 0x80);
    EXPECT_EQ(bmp[63], 0x01);
    // Byte 64 is the first padding byte of the bottom row.
    EXPECT_EQ(bmp[64], 0);
    // The last row starts at 62 + 15 * 4 = 122.
    EXPECT_EQ(bmp[122], 0xff);
    EXPECT_EQ(bmp[123], 0xc0);
}

TEST(NewCodecs, WindowsBitmapVariants)
{
    FillPattern f = f_pattern();
    FillPattern inverted = f;
    // Used for the swapped palette below: inverted bits and an inverted palette cancel out, so the
    // import must still give f.
    invert_pattern(inverted);
    // The palette the other way round: index 0 black. The darker entry is the foreground,
    // so the picture reads the same.
    std::vector<uint8_t> swapped = windows_bitmap_export(inverted);
    // The palette entries are four bytes each, index 0 at 54 and index 1 at 58.
    for (int i = 0; i < 4; ++i)
        std::swap(swapped[54 + i], swapped[58 + i]);
    // Top-down: a negative height and the rows from the top.
    std::vector<uint8_t> top_down = windows_bitmap_export(f);
    int32_t minus16 = -16;
    std::memcpy(&top_down[22], &minus16, 4);
    // A pattern row is two bytes and a bitmap row four, so source and target step differently; the
    // two padding bytes of each row stay as the export wrote them.
    for (int y = 0; y < 16; ++y)
        std::memcpy(&top_down[62 + 4 * y], &f.bytes[2 * y], 2);
    for (const std::vector<uint8_t>& data : {swapped, top_down}) {
        OneBitImage image;
        FillPattern got;
        std::string note, error;
        ASSERT_TRUE(windows_bitmap_import(data, image, note, error)) << error;
        // Two colours need no darkness rule, so neither the import here nor the step to a pattern
        // after it leaves a note.
        EXPECT_EQ(note, "");
        ASSERT_TRUE(pattern_of_image(image, got, note, error)) << error;
        EXPECT_TRUE(got == f);
        EXPECT_EQ(note, "");
    }
    // Seven bits a pixel, compression, a cut file, an odd size: refused, saying why.
    std::vector<uint8_t> deep = windows_bitmap_export(f), packed = deep, cut = deep, odd = deep;
    // One field each: the bits a pixel at 28, the compression at 30, the length, and the width at
    // 18. A row 12 pixels wide still takes 4 bytes, so the last file holds enough data and can
    // fail only on its size.
    deep[28] = 7;
    packed[30] = 1;
    cut.resize(100);
    odd[18] = 12;
    struct Case {
        // Refers to the vectors named above instead of copying them, so they must outlive the list
        // of cases.
        const std::vector<uint8_t>& data;
        const char* says;
    };
    for (const Case& c : {Case{deep, "7 bits a pixel"}, Case{packed, "compressed"},
                          Case{cut, "end early"}, Case{odd, "12 x 16"}}) {
        OneBitImage image;
        std::string note, error;
        EXPECT_FALSE(windows_bitmap_import(c.data, image, note, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A 16 x 16 bitmap as GIMP's and ImageMagick's exports write them: `bits` a pixel, a
// palette (of `palette` colours, B G R 0) for 8 bits and fewer, else colour bit fields
// (a V5 header with masks, alpha among them, when `fields`), each pixel's colour from
// `colour` (x, y) as 0xAARRGGBB, or its palette index.
std::vector<uint8_t> deep_bitmap(int bits, bool fields, const std::vector<uint32_t>& palette,
                                 uint32_t (*colour)(int x, int y))
{
    // The 124-byte header is the 40-byte one with more fields after it, so both kinds share the
    // code below up to the masks.
    const uint32_t header = fields ? 124 : 40;
    // Bytes a row, rounded up to whole 32-bit words: 4 bits give (64 + 31) / 32 * 4 = 8, and 24
    // bits give (384 + 31) / 32 * 4 = 48.
    const uint32_t stride = (16 * bits + 31) / 32 * 4;
    const uint32_t offset = 14 + header + 4 * static_cast<uint32_t>(palette.size());
    std::vector<uint8_t> out;
    // Appends the low n bytes of v, lowest first. The fields have no offsets of their own: their
    // place in the file is the order of these calls, so none may be moved or left out.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    out = {'B', 'M'};
    le(offset + stride * 16, 4);
    le(0, 4);
    le(offset, 4);
    le(header, 4);
    le(16, 4);
    le(16, 4);
    le(1, 2);
    le(static_cast<uint32_t>(bits), 2);
    // Compression 3 says that colour masks follow; 0 is plain pixels.
    le(fields ? 3 : 0, 4);
    le(stride * 16, 4);
    le(2835, 4);
    le(2835, 4);
    le(static_cast<uint32_t>(palette.size()), 4);
    le(0, 4);
    // The masks come directly after the first 40 header bytes, in the order red, green, blue,
    // alpha. The 16-bit picture has no alpha, so its last mask is 0.
    if (fields) {
        if (bits == 16) {
            le(0xf800, 4), le(0x07e0, 4), le(0x001f, 4), le(0, 4);
        } else {
            le(0x00ff0000, 4), le(0x0000ff00, 4), le(0x000000ff, 4), le(0xff000000, 4);
        }
        // Fills the rest of the 124-byte header with zeros, so that what follows begins at the
        // offset written above.
        out.resize(14 + header, 0);
    }
    for (uint32_t c : palette)
        le(c & 0xffffff, 4);
    // Bottom row first, as the positive height written above means.
    for (int y = 15; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = colour(x, y);
            if (bits <= 8) {
                // The leftmost pixel goes into the high bits. At 4 bits, x = 2 is shifted by 4 and
                // x = 3 by 0, both in byte 1, so the value is or-ed in to keep the neighbour.
                row[x * bits / 8] |= static_cast<uint8_t>(v << (8 - bits - x * bits % 8));
            } else if (bits == 16) {
                // Keeps the top 5, 6 and 5 bits of red, green and blue. 0x102030 gives 2, 8 and 6,
                // which pack to 0x1106 and are stored as 06 11.
                const uint32_t r = (v >> 19) & 31, g = (v >> 10) & 63, b = (v >> 3) & 31;
                const uint32_t p = r << 11 | g << 5 | b;
                row[2 * x] = static_cast<uint8_t>(p), row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
            } else {
                // Lowest byte first turns 0xAARRGGBB into blue, green, red and, at 32 bits, the
                // fourth byte.
                for (int k = 0; k < bits / 8; ++k)
                    row[x * bits / 8 + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The F pattern's pixel at (x, y).
bool f_at(int x, int y)
{
    // A free function, so that the lambdas in the tables below can ask for a pixel without
    // capturing anything.
    return pattern_pixel(f_pattern(), x, y);
}

TEST(NewCodecs, WindowsBitmapDepths)
{
    struct Case {
        const char* what;
        int bits;
        bool fields;
        std::vector<uint32_t> palette;
        // A plain function pointer: only a lambda without captures converts to it.
        uint32_t (*colour)(int, int);
        bool exact;       // the F pattern, exactly
        const char* note; // part of the note, or "" for none
    };
    // The order matters: the code after the loop takes the all-black picture as cases[10]. A new
    // case belongs at the end, or that index must change with it.
    const Case cases[] = {
        // Two colours, exactly, whatever they are: the darker is set.
        {"4-bit, two of 16 colours",
         4,
         false,
         {0, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888,
          0x999999, 0xaaaaaa, 0xbbbbbb, 0xcccccc, 0xdddddd, 0xeeeeee, 0xffffff},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 3 : 9; },
         true,
         ""},
        {"8-bit grey, as ImageMagick writes it", 8, false,
         [] {
             std::vector<uint32_t> grey;
             // The same value in all three colour bytes, so that the palette index is the grey
             // level: 255 gives 0xffffff.
             for (uint32_t i = 0; i < 256; ++i)
                 grey.push_back(i * 0x010101);
             return grey;
         }(),
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0 : 255; }, true, ""},
        {"8-bit, two light greys",
         8,
         false,
         {0xeeeeee, 0xdddddd},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 1 : 0; },
         true,
         ""},
        {"24-bit, red on yellow",
         24,
         false,
         {},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0xcc0000 : 0xffff00; },
         true,
         ""},
        {"32-bit, the fourth byte unused",
         32,
         false,
         {},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0x00000000 : 0x00ffffff; },
         true,
         ""},
        {"32-bit with alpha, black on clear",
         32,
         true,
         {},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0xff000000 : 0x00000000; },
         true,
         ""},
        {"32-bit with alpha, white opaque on black clear",
         32,
         true,
         {},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0xffffffff : 0x00000000; },
         true,
         ""},
        {"16-bit, 5-6-5 fields",
         16,
         true,
         {},
         [](int x, int y) -> uint32_t { return f_at(x, y) ? 0x102030 : 0xf0f0f0; },
         true,
         ""},
        // More colours: darker than middle grey is set, and the note names the rule.
        {"24-bit, four greys",
         24,
         false,
         {},
         [](int x, int y) -> uint32_t {
             // Greys close to the limit on both sides: 0x7f is 127 and must be set, 0x81 is 129
             // and must be clear. Odd columns and rows use values far from it, which makes four
             // colours in all.
             return f_at(x, y) ? (x % 2 ? 0x101010 : 0x7f7f7f) : (y % 2 ? 0xffffff : 0x818181);
         },
         true,
         "luma below 128 of 255"},
        {"8-bit, three colours, one light set pixel",
         8,
         false,
         {0x000000, 0xffffff, 0xc0c0c0},
         [](int x, int y) -> uint32_t { return x == 15 && y == 15 ? 2
                                               : f_at(x, y)       ? 0
                                                                  : 1; },
         false,
         "8-bit BMP of more than two colours"},
        // One colour: by the same rule.
        {"24-bit, all black", 24, false, {}, [](int, int) -> uint32_t { return 0; }, false, ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bmp = deep_bitmap(c.bits, c.fields, c.palette, c.colour);
        OneBitImage image;
        FillPattern got;
        // The two steps get a note each; with one string the second call could hide what the first
        // said about the colours.
        std::string note, tile_note, error;
        ASSERT_TRUE(windows_bitmap_import(bmp, image, note, error)) << c.what << ": " << error;
        ASSERT_TRUE(pattern_of_image(image, got, tile_note, error)) << c.what << ": " << error;
        // Compares with the expected answer in both directions, so a picture meant to differ from
        // the F fails the test if it comes out equal. The three-colour one differs in a single
        // pixel, (15,15).
        EXPECT_EQ(got == f_pattern(), c.exact) << c.what;
        if (*c.note == 0)
            EXPECT_EQ(note, "") << c.what;
        else
            EXPECT_NE(note.find(c.note), std::string::npos) << c.what << ": " << note;
        // Cut anywhere, or any byte of the head changed: read or refused, never overrun.
        for (size_t n = 0; n < bmp.size(); n += 7) {
            // n stays below the full size, so each cut lacks at least one byte of pixels and must
            // be refused.
            std::vector<uint8_t> cut(bmp.begin(), bmp.begin() + static_cast<long>(n));
            EXPECT_FALSE(windows_bitmap_import(cut, image, note, error)) << c.what << " cut " << n;
        }
        for (size_t n = 0; n < std::min<size_t>(bmp.size(), 200); ++n) {
            std::vector<uint8_t> bad = bmp;
            bad[n] ^= 0xa5;
            // The result is not looked at: a changed byte may be a colour or a size that still
            // reads well. What counts is that the call returns, which a memory checker makes a
            // sharper test.
            windows_bitmap_import(bad, image, note, error);
        }
    }
    // All black is all set; the light pixel of three colours is clear.
    FillPattern full;
    invert_pattern(full);
    std::string note, error;
    OneBitImage image;
    ASSERT_TRUE(
        windows_bitmap_import(deep_bitmap(24, false, {}, cases[10].colour), image, note, error));
    // All 16 * 16 pixels are set. A rule that only compared the colours of the picture with each
    // other would have no darker one to choose here.
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 1), 256);
    // A pixel naming a colour past the palette is refused.
    std::vector<uint8_t> past =
        deep_bitmap(8, false, {0, 0xffffff}, [](int x, int) -> uint32_t { return x == 3 ? 7 : 0; });
    // Index 7 fits in 8 bits but the palette has two entries, so the reader must check it against
    // the palette and not against the depth.
    EXPECT_FALSE(windows_bitmap_import(past, image, note, error));
    EXPECT_NE(error.find("names colour 7 of a palette of 2"), std::string::npos) << error;
}

// Run-length bitmaps, as ImageMagick writes 8-bit ones by default: the F pattern as
// RLE8 rows of literal pixels and as RLE4 runs; runs past the picture refused.
TEST(NewCodecs, WindowsBitmapRunLength)
{
    auto bitmap = [](int bits, const std::vector<uint8_t>& runs) {
        // Borrows the headers and the palette of a plain bitmap and throws its pixels away. The
        // size fields keep the figures of the plain picture, so the reader has to find the end of
        // the runs by itself.
        std::vector<uint8_t> head = deep_bitmap(bits, false, {0xffffff, 0x000000, 0x808080},
                                                [](int, int) -> uint32_t { return 0; });
        // The file header, the picture header and three palette entries of four bytes: 66.
        const size_t offset = 14 + 40 + 12;
        head.resize(offset);
        // The compression field: 1 is run-length coding at 8 bits, 2 at 4 bits.
        head[30] = bits == 8 ? 1 : 2;
        head.insert(head.end(), runs.begin(), runs.end());
        return head;
    };
    std::vector<uint8_t> rle8, rle4;
    for (int y = 15; y >= 0; --y) {
        // A zero and a count of 3 or more announce that many literal pixels. Literals are padded
        // to an even length, and 16 needs no padding.
        rle8.insert(rle8.end(), {0, 16});
        for (int x = 0; x < 16; ++x)
            rle8.push_back(f_at(x, y) ? 1 : 0);
        // A pair of zeros ends the row; the pair 0, 1 added after the loop ends the picture.
        rle8.insert(rle8.end(), {0, 0});
        // RLE4: each pixel a run of one (the high nibble), a run of 16 for an empty row.
        for (int x = 0; x < 16; ++x)
            rle4.insert(rle4.end(), {1, static_cast<uint8_t>(f_at(x, y) ? 0x10 : 0x00)});
        rle4.insert(rle4.end(), {0, 0});
    }
    rle8.insert(rle8.end(), {0, 1});
    rle4.insert(rle4.end(), {0, 1});
    for (const std::vector<uint8_t>& bmp : {bitmap(8, rle8), bitmap(4, rle4)}) {
        OneBitImage image;
        FillPattern got;
        std::string note, error;
        ASSERT_TRUE(windows_bitmap_import(bmp, image, note, error)) << error;
        ASSERT_TRUE(pattern_of_image(image, got, note, error)) << error;
        EXPECT_TRUE(got == f_pattern());
        for (size_t n = 0; n < bmp.size(); ++n) {
            std::vector<uint8_t> cut(bmp.begin(), bmp.begin() + static_cast<long>(n));
            // The result is left open on purpose, unlike for plain bitmaps: a file that has lost
            // no more than its end mark still holds the whole picture.
            windows_bitmap_import(cut, image, note, error);
            std::vector<uint8_t> bad = bmp;
            bad[n] ^= 0xff;
            windows_bitmap_import(bad, image, note, error);
        }
    }
    // Three ways out of a 16 x 16 picture: a run of 17 equal pixels, a jump of 16 to the side and
    // 17 rows on, and 20 literal pixels announced for a row of 16.
    for (const std::vector<uint8_t>& runs :
         {std::vector<uint8_t>{17, 1, 0, 1}, std::vector<uint8_t>{0, 2, 16, 17, 0, 1},
          std::vector<uint8_t>{0, 20, 1, 1}}) {
        OneBitImage image;
        std::string note, error;
        EXPECT_FALSE(windows_bitmap_import(bitmap(8, runs), image, note, error));
        EXPECT_NE(error.find("pass its picture"), std::string::npos) << error;
    }
}

TEST(NewCodecs, SmallTilesRepeat)
{
    // A 4 x 2 tile: its top row 1000, its bottom row 0110.
    OneBitImage tile = {4, 2, {1, 0, 0, 0, 0, 1, 1, 0}};
    FillPattern cell;
    std::string note, error;
    ASSERT_TRUE(pattern_of_image(tile, cell, note, error)) << error;
    EXPECT_EQ(note, "a 4 x 2 tile, repeated to 16 x 16");
    // Two rows at a time, the tile's height. Four columns of 1000 side by side give 1000 1000 =
    // 0x88 in each byte of the row, and 0110 gives 0x66.
    for (int y = 0; y < 16; y += 2) {
        EXPECT_EQ(cell.bytes[2 * y], 0x88);
        EXPECT_EQ(cell.bytes[2 * y + 1], 0x88);
        EXPECT_EQ(cell.bytes[2 * y + 2], 0x66);
        EXPECT_EQ(cell.bytes[2 * y + 3], 0x66);
    }
    // The smallest tile: one set pixel repeated must fill the whole cell.
    OneBitImage dot = {1, 1, {1}};
    ASSERT_TRUE(pattern_of_image(dot, cell, note, error));
    FillPattern full = {};
    invert_pattern(full);
    EXPECT_TRUE(cell == full);
    OneBitImage eight = {8, 8, std::vector<uint8_t>(64, 0)};
    ASSERT_TRUE(pattern_of_image(eight, cell, note, error));
    // The article follows the number as it is spoken: "an 8" here, "a 4" above.
    EXPECT_EQ(note, "an 8 x 8 tile, repeated to 16 x 16");
    // 3, 5 and 12 do not divide 16 and 32 is larger than the cell. The height of 8 would be
    // accepted, so the refusal is due to the width.
    for (int side : {3, 5, 12, 32}) {
        OneBitImage bad = {side, 8, std::vector<uint8_t>(size_t(side) * 8, 0)};
        EXPECT_FALSE(pattern_of_image(bad, cell, note, error)) << side;
        EXPECT_NE(error.find(std::to_string(side) + " x 8"), std::string::npos) << error;
    }
    FillPattern checker = {};
    // Pixel (0,0) is set but (8,0) is clear, since 8 / 2 + 0 = 4 leaves 1 on division by 3. One
    // such pair is enough to rule out a repeat every 8.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(checker, x, y, (x / 2 + y) % 3 == 0 && x % 8 != 7);
    EXPECT_FALSE(repeats_every_8(checker)); // a period of 6 rows
    FillPattern grid = {};
    // Repeats every 8 columns and every 4 rows. Both lengths divide 8, so the cell is an 8 x 8
    // tile four times over.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(grid, x, y, x % 8 == 0 || y % 4 == 1);
    EXPECT_TRUE(repeats_every_8(grid));
    EXPECT_FALSE(repeats_every_8(f_pattern()));
}

TEST(NewCodecs, EveryReaderRepeatsSmallTilesAndSaysSo)
{
    // Each a tile whose only set pixel is its bottom-right one.
    FillPattern corner8 = {};
    // Pixel (7,7) is the bottom-right one of the 8 x 8 corner that goes into the PNG, which
    // matches the rule the loop below checks.
    set_pattern_pixel(corner8, 7, 7, true);
    std::vector<uint8_t> png8;
    std::string error;
    ASSERT_TRUE(pattern_png(corner8, 8, png8, error)) << error;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int side;
        const char* note;
    };
    // The set pixel tests the bit order too. P4 has the leftmost pixel in the high bit, so 0x01 is
    // column 7; XBM has it in the low bit, so 0x08 is column 3 and 0x02 column 1. In the GIMP
    // pattern a grey of 0 is black and therefore set.
    const Case cases[] = {
        {"P4", bytes_of(std::string("P4 8 8\n") + std::string(7, '\0') + "\x01"), 8,
         "an 8 x 8 tile, repeated to 16 x 16"},
        {"P1", bytes_of("P1 2 2 0 0 0 1"), 2, "a 2 x 2 tile, repeated to 16 x 16"},
        {"XBM",
         bytes_of("#define t_width 4\n#define t_height 4\nstatic char t_bits[] = "
                  "{0, 0, 0, 0x08};\n"),
         4, "t_bits: a 4 x 4 tile, repeated to 16 x 16"},
        {"PNG", png8, 8, "an 8 x 8 tile, repeated to 16 x 16"},
        // X11's own bitmaps have names that begin with a digit.
        {"X11 name",
         bytes_of("#define 2x2_width 2\n#define 2x2_height 2\nstatic char 2x2_bits[] "
                  "= {0x00, 0x02};\n"),
         2, "2x2_bits: a 2 x 2 tile, repeated to 16 x 16"},
        {"pat", pat_file(1, 1, 1, {0}), 1, "a 1 x 1 tile, repeated to 16 x 16"},
    };
    for (const Case& c : cases) {
        std::vector<FillPattern> got;
        std::vector<std::string> notes;
        ASSERT_TRUE(import_patterns(c.data, got, notes, error)) << c.what << ": " << error;
        ASSERT_EQ(got.size(), 1u) << c.what;
        // Checks clear pixels as well as set ones. For a side of 4 the set ones are those with x
        // and y both among 3, 7, 11 and 15.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(pattern_pixel(got[0], x, y),
                          x % c.side == c.side - 1 && y % c.side == c.side - 1)
                    << c.what << " at " << x << "," << y;
        // The whole list is compared, so a second note would fail as well. XBM images carry a
        // name, and it stands in front of the note.
        EXPECT_EQ(notes, std::vector<std::string>{c.note}) << c.what;
    }
    // Several images of a PBM file: the note names the image.
    std::vector<FillPattern> got;
    std::vector<std::string> notes;
    // The first image takes exactly 32 bytes after its header line, and the second header follows
    // with no space between. The first is full size and leaves no note, so the only one must speak
    // of image 2.
    ASSERT_TRUE(import_patterns(bytes_of("P4 16 16\n" + std::string(32, '\0') + "P1 1 1 1"), got,
                                notes, error))
        << error;
    EXPECT_EQ(notes, std::vector<std::string>{"image 2: a 1 x 1 tile, repeated to 16 x 16"});
}

TEST(NewCodecs, SvgRunsAndRefusals)
{
    FillPattern f = f_pattern();
    std::string runs = svg_runs(f);
    // One subpath a run, going right, down, back and closed. Rows 0, 1 and 2 of the F are 10, 2
    // and 1 pixels wide, which gives h10, h2 and h1.
    EXPECT_EQ(runs.substr(0, 36), "M0 0h10v1h-10zM0 1h2v1h-2zM0 2h1v1h-");
    EXPECT_NE(runs.find("M12 3h1v1h-1z"), std::string::npos);
    // Row 15 is 0x8001: its two pixels are not neighbours, so they must stay two runs.
    EXPECT_EQ(runs.substr(runs.size() - 27), "M0 15h1v1h-1zM15 15h1v1h-1z");

    // Leaves svg and defs open; each case closes them as far as it needs to.
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg'><defs>";
    struct Case {
        std::string svg;
        bool ok;
        const char* says;
    };
    // The accepted file mixes a rect, a comment that holds a shape, and a path with commas, spaces
    // and a capital Z. Among the refused ones, the run M14 0h3 covers columns 14 to 16 and so
    // leaves the 16-pixel tile.
    const Case cases[] = {
        {head + "<pattern id='a' patternUnits='userSpaceOnUse' width='16' height='16'>"
                "<rect x='3' y='4' width='1' height='1'/><!-- <circle/> -->"
                "<path d='M 1,2 h 2 v 1 h -2 Z'/></pattern></defs></svg>",
         true, ""},
        {head + "</defs><circle r='3'/></svg>", false, "without patterns"},
        {head + "<pattern id='a' width='16' height='16'><path d=''/></pattern></defs></svg>", false,
         "userSpaceOnUse"},
        {head + "<pattern id='a' patternUnits='userSpaceOnUse' width='8' height='8'>", false,
         "16 x 16"},
        {head + "<pattern id='a' patternUnits='userSpaceOnUse' width='16' height='16'>"
                "<circle r='2'/></pattern></defs></svg>",
         false, "<circle>"},
        {head + "<pattern id='a' patternUnits='userSpaceOnUse' width='16' height='16'>"
                "<path d='M14 0h3v1h-3z'/></pattern></defs></svg>",
         false, "<path>"},
        {head + "<pattern id='a' patternUnits='userSpaceOnUse' width='16' height='16'>"
                "<path d='M0 0h1v1h-1z",
         false, "does not end"},
        // What the file names is shown on one line of printable text.
        {head + "<pattern id='a\nb\xff' width='8' height='8'></pattern></defs></svg>", false,
         "(a_b_)"},
    };
    for (const Case& c : cases) {
        std::vector<FillPattern> got;
        std::string error;
        // Holds for the broken files too: is_svg only recognises the kind, and it is left to the
        // import to find and name what is wrong.
        ASSERT_TRUE(is_svg(bytes_of(c.svg)));
        EXPECT_EQ(svg_paint_import(bytes_of(c.svg), got, error), c.ok) << c.svg;
        if (c.ok) {
            ASSERT_EQ(got.size(), 1u);
            // The rect gives (3,4); the path starts at 1,2 and is two wide, which gives (1,2) and
            // (2,2).
            FillPattern want = {};
            set_pattern_pixel(want, 3, 4, true);
            set_pattern_pixel(want, 1, 2, true);
            set_pattern_pixel(want, 2, 2, true);
            EXPECT_TRUE(got[0] == want);
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    EXPECT_FALSE(is_svg(bytes_of("P1 16 16")));
}

TEST(NewCodecs, Base64AndStyleSheet)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Lengths of one, two and three bytes cover both kinds of padding and none. The last case has
    // bytes above 0x7F, which would come out wrong if they were taken as signed: FF FE splits into
    // 63, 63 and 56.
    for (Case c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                   Case{"foobar", "Zm9vYmFy"}, Case{"\xff\xfe", "//4="}})
        EXPECT_EQ(base64_encoded(bytes_of(c.in)), c.out) << c.in;
    // The scale of 3 makes the 16-pixel tile 48px on the page, and the pattern's number, 7, names
    // the class.
    std::string css = css_classes_export({{7, bytes_of("foo")}}, "lib */ x", 3);
    EXPECT_NE(css.find(".fill-7 {\n  background-image: url(\"data:image/png;base64,Zm9v\");\n"
                       "  background-repeat: repeat;\n  background-size: 48px 48px;\n"
                       "  image-rendering: pixelated;\n}\n"),
              std::string::npos)
        << css;
    // The first comment end in the sheet must be the one the export writes itself, with a space
    // before it and a newline after. If the name's own got through, it would be found earlier.
    EXPECT_EQ(css.find("*/"), css.find(" */\n") + 1) << "the name cannot end the comment";
}

// The members of a ZIP file, read back through its central directory with zlib.
std::vector<ZipMember> unzip(const std::vector<uint8_t>& zip)
{
    std::vector<ZipMember> members;
    // The end record is 22 bytes long when the archive has no comment, so it is looked for at that
    // one place and not searched for. The file must be at least that long.
    size_t end = zip.size() - 22;
    EXPECT_EQ(le32(zip, end), 0x06054b50u);
    // The record holds the number of members at 10 and the offset of the central directory at 16.
    size_t count = zip[end + 10] | zip[end + 11] << 8, at = le32(zip, end + 16);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        // 0 is stored and 8 is deflated. The other branch below hands the data to zlib for any
        // method but 0.
        int method = zip[at + 10];
        uint32_t crc = le32(zip, at + 16), packed = le32(zip, at + 20), size = le32(zip, at + 24);
        size_t name_length = zip[at + 28] | zip[at + 29] << 8;
        size_t local = le32(zip, at + 42);
        std::string name(zip.begin() + static_cast<long>(at + 46),
                         zip.begin() + static_cast<long>(at + 46 + name_length));
        EXPECT_EQ(le32(zip, local), 0x04034b50u);
        // The local header is 30 bytes and the name. No extra field is allowed for, so an export
        // that began to write one would need its length added here.
        size_t data_at = local + 30 + name_length;
        std::vector<uint8_t> data(size);
        if (method == 0) {
            std::copy_n(zip.begin() + static_cast<long>(data_at), size, data.begin());
        } else {
            z_stream z = {};
            // Negative window bits mean raw deflate data, which is what a ZIP holds: no zlib
            // header before it and no checksum after it.
            inflateInit2(&z, -15);
            // zlib's next_in may be a pointer to non-const bytes; inflate only reads through it.
            z.next_in = const_cast<Bytef*>(&zip[data_at]);
            z.avail_in = packed;
            z.next_out = data.data();
            z.avail_out = size;
            // The output buffer has exactly the size the directory states, so a member that
            // unpacks to more cannot reach the end of its stream and fails here. One that unpacks
            // to less is left to the CRC.
            EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << name;
            inflateEnd(&z);
        }
        EXPECT_EQ(crc32(0, data.data(), size), crc) << name;
        members.push_back({name, data, method == 8});
        // A directory entry is 46 bytes and the name, again without an extra field or a comment.
        at += 46 + name_length;
    }
    return members;
}

TEST(NewCodecs, PatternListPackage)
{
    std::vector<uint8_t> sop;
    std::string error;
    // The picture bytes are not real PNGs: the package must carry them as they are without looking
    // inside.
    ASSERT_TRUE(office_pattern_list_export({{2, bytes_of("PNG2")}, {9, bytes_of("PNG9")}},
                                           "lib & co", sop, error, 2))
        << error;
    std::vector<ZipMember> m = unzip(sop);
    ASSERT_EQ(m.size(), 5u);
    // OpenDocument packages have the mimetype first and uncompressed, so that a program can tell
    // the type from fixed places near the start of the file.
    EXPECT_EQ(m[0].name, "mimetype");
    EXPECT_FALSE(m[0].compress);
    EXPECT_EQ(m[1].name, "META-INF/manifest.xml");
    EXPECT_EQ(m[2].name, "Content.xml");
    // File names follow the rule for ids: the space, the ampersand and the other space become
    // three underscores, and the number is not padded. The display name further down keeps its
    // text, escaped, with the number padded to two digits.
    EXPECT_EQ(m[3].name, "Pictures/lib___co-2.png");
    EXPECT_EQ(m[3].data, bytes_of("PNG2"));
    EXPECT_EQ(m[4].name, "Pictures/lib___co-9.png");
    std::string content(m[2].data.begin(), m[2].data.end());
    EXPECT_NE(content.find("<draw:fill-image draw:name=\"lib &amp; co 09\" draw:display-name=\"lib "
                           "&amp; co 09\" xlink:href=\"Pictures/lib___co-9.png\""),
              std::string::npos)
        << content;
    std::string manifest(m[1].data.begin(), m[1].data.end());
    // Each picture must be listed in the manifest under the same path it has in the archive.
    EXPECT_NE(manifest.find("manifest:full-path=\"Pictures/lib___co-2.png\" "
                            "manifest:media-type=\"image/png\""),
              std::string::npos);
}

} // namespace

namespace {

// A list read back, entries added and taken out: every other member as it was; a name
// already there refused; a cut or damaged ZIP refused whatever it holds.
TEST(NewCodecs, PatternListMerge)
{
    std::vector<uint8_t> sop, merged, again;
    std::string error;
    ASSERT_TRUE(office_pattern_list_export({{1, bytes_of("PNG1")}, {2, bytes_of("PNG2")}}, "old",
                                           sop, error));
    std::vector<ZipMember> members;
    // The second argument limits how much may be unpacked; 1 << 20 is far more than this small
    // list needs. The last check of this test sets it to 8 to see it refuse.
    ASSERT_TRUE(zip_import(sop, 1 << 20, members, error)) << error;
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[3].data, bytes_of("PNG1"));
    // The first list names entries to take out, the second holds entries to add, each with its
    // name, its picture's path and its bytes.
    ASSERT_TRUE(office_pattern_list_merge(
        members, {}, {{"new 1", "Pictures/new-1.png", bytes_of("N1")}}, merged, error))
        << error;
    std::vector<ZipMember> after;
    ASSERT_TRUE(zip_import(merged, 1 << 20, after, error)) << error;
    std::vector<ListEntry> entries;
    ASSERT_TRUE(office_pattern_list_entries(after, entries, error)) << error;
    // The old entries keep their places and the new one comes last, so its index is 2.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "old 1");
    EXPECT_EQ(entries[2].name, "new 1");
    EXPECT_EQ(entries[2].png, bytes_of("N1"));
    // Taken out again: every member as it was first.
    ASSERT_TRUE(office_pattern_list_merge(after, {"new 1"}, {}, again, error)) << error;
    std::vector<ZipMember> back;
    ASSERT_TRUE(zip_import(again, 1 << 20, back, error)) << error;
    ASSERT_EQ(back.size(), members.size());
    // Compares order, names and contents. This covers the manifest and the content list as well,
    // so adding and taking out must leave no trace in their text, not even a blank line.
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].name, members[i].name);
        EXPECT_EQ(back[i].data, members[i].data) << members[i].name;
    }
    EXPECT_FALSE(
        office_pattern_list_merge(members, {}, {{"old 2", "Pictures/x.png", {}}}, merged, error));
    EXPECT_NE(error.find("already has an entry named \"old 2\""), std::string::npos) << error;
    // The entry's name is new here but the path belongs to the picture of "old 1". Accepting it
    // would put two members of the same name into the archive.
    EXPECT_FALSE(
        office_pattern_list_merge(members, {}, {{"x", "Pictures/old-1.png", {}}}, merged, error));
    // Every cut, and every byte changed in turn, is read or refused, never overrun.
    for (size_t n = 0; n < sop.size(); ++n) {
        std::vector<uint8_t> cut(sop.begin(), sop.begin() + static_cast<long>(n));
        // The end record lies at the very end, so even the loss of one byte breaks it. From here
        // on members is only a place for output and no longer the list read at the start.
        EXPECT_FALSE(zip_import(cut, 1 << 20, members, error)) << n;
        std::vector<uint8_t> bad = sop;
        bad[n] ^= 0x5a;
        // The result is not checked, since some header fields can change without harm to the
        // contents.
        zip_import(bad, 1 << 20, members, error);
    }
    EXPECT_FALSE(zip_import(sop, 8, members, error));
    EXPECT_NE(error.find("more than 8 bytes"), std::string::npos) << error;
}

} // namespace
