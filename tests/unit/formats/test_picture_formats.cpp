// The picture formats: a round trip through every format of the table (export, then
// import by content, gives the same 32 bytes), the contact sheet, the bit orders, and
// what import refuses.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/library_file.h"
#include "formats/picture_format.h"
#include "formats/sheet.h"
#include "gfx/font8x8.h"
#include "tools/fillib/pattern_ops.h"
#include "tools/fillib/tests/test_patterns.h"

namespace {

// Builds `count` patterns numbered from 1: five fixed ones first, then noise seeded with the
// index. Sheet tests call this a second time for the patterns they expect, so the same count must
// give the same patterns on each call.
std::vector<NumberedPattern> sample_patterns(size_t count)
{
    std::vector<NumberedPattern> out;
    FillPattern solid = blank_pattern();
    invert_pattern(solid);
    // The fixed patterns are the edge cases: nothing set, everything set, the first and the last
    // pixel alone, and pixels on both sides of the byte border inside a row (x 7 and 8) and of the
    // middle row (y 7 and 8).
    const FillPattern fixed[] = {blank_pattern(), solid, pixels({{0, 0}}), pixels({{15, 15}}),
                                 pixels({{7, 0}, {8, 0}, {0, 8}, {15, 7}})};
    for (size_t i = 0; i < count; ++i)
        out.push_back(
            {static_cast<int>(i + 1), i < 5 ? fixed[i] : noise(static_cast<uint32_t>(i))});
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

void expect_same(const std::vector<NumberedPattern>& sent, const std::vector<FillPattern>& got,
                 const char* what)
{
    // Guards the indexing of `got` below. ASSERT in a helper leaves only the helper, so the
    // calling test still runs on after a mismatch.
    ASSERT_EQ(got.size(), sent.size()) << what;
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(got[i] == sent[i].pattern) << what << ", pattern " << i + 1;
}

// What the format of `name` writes of `patterns`.
std::vector<uint8_t> written(const char* name, const std::vector<NumberedPattern>& patterns,
                             const std::string& stem = "lib")
{
    const PictureFormat* format = format_named(name);
    // EXPECT, since ASSERT needs a function that returns void. It does not stop the code, hence
    // the null test before the call to `write`.
    EXPECT_NE(format, nullptr) << name;
    std::vector<uint8_t> out;
    std::string error;
    ExportOptions options;
    options.name = stem;
    if (format != nullptr) {
        EXPECT_TRUE(format->write(patterns, options, out, error)) << name << ": " << error;
    }
    return out;
}

bool sheet_of(const std::vector<NumberedPattern>& patterns, int scale, std::vector<uint8_t>& png,
              std::string& error, int columns = 0)
{
    // With `columns` left at 0 the exporter picks the number itself: the damaged-sheet test below
    // finds columns=3 in a sheet of three patterns made this way.
    return sheet_export(patterns, {scale, columns, font8x8}, png, error);
}

TEST(FillibFormats, EveryFormatRoundTrips)
{
    const std::vector<NumberedPattern> sent = sample_patterns(12);
    for (const PictureFormat* format : picture_formats()) {
        SCOPED_TRACE(format->name);
        if (format->write == nullptr)
            continue; // a format that is only read
        // A format of one file a pattern writes them file by file; the rest in one.
        std::vector<ExportedFile> files;
        std::string error;
        // The stem holds a space, which cannot stand in a C identifier such as the array name of
        // an XBM file, so the names made from it must still read back.
        ASSERT_TRUE(export_files(*format, sent, {"my fills"}, files, error)) << error;
        EXPECT_EQ(files.size(), format->one_file_a_pattern ? sent.size() : 1u);
        if (format->read == nullptr)
            continue; // a format that is only written
        std::vector<FillPattern> got;
        // Import appends to `got`, so reading the files in the order they were written rebuilds
        // the whole list for a format of one file a pattern.
        for (const ExportedFile& file : files)
            ASSERT_TRUE(import_patterns(file.data, got, error)) << error;
        expect_same(sent, got, format->name);
    }
}

TEST(FillibFormats, TheTableNamesEachFormatOnce)
{
    for (const PictureFormat* format : picture_formats()) {
        EXPECT_EQ(format_named(format->name), format);
        // An empty extension is skipped because looking it up gives no format, as checked below.
        if (*format->extensions != '\0') {
            EXPECT_EQ(format_of_extension(format->extensions), format) << format->name;
        }
        // One line of help, which fits 80 columns after the name and extension.
        EXPECT_EQ(std::strchr(format->help, '\n'), nullptr) << format->name;
        EXPECT_LE(std::strlen(format->help), 60u) << format->name;
        // Where it is used: one line too, as fillib --help lists it.
        ASSERT_NE(format->used_in, nullptr) << format->name;
        EXPECT_EQ(std::strchr(format->used_in, '\n'), nullptr) << format->name;
        EXPECT_LE(std::strlen(format->used_in), 60u) << format->name;
    }
    // Extensions match in either case, while names must match exactly: ".PNG" is found, "PNG" as a
    // name is not.
    EXPECT_EQ(format_of_extension(".PNG"), format_named("png"));
    EXPECT_EQ(format_of_extension(".gif"), nullptr);
    EXPECT_EQ(format_of_extension(""), nullptr);
    EXPECT_EQ(format_named("PNG"), nullptr);
    // The full list is spelled out, so adding, renaming or reordering a format means changing this
    // string too.
    EXPECT_EQ(format_names(), "pbm, plain-pbm, png, pat, bmp, svg, xbm, css or sop");
}

TEST(FillibFormats, PlainPbmIsOneP1ImageOfDigitRows)
{
    const FillPattern corner = pixels({{0, 0}, {9, 0}});
    const std::vector<uint8_t> data = written("plain-pbm", {{3, corner}});
    const std::string text(data.begin(), data.end());
    // The 45 characters are 3 for the magic line, 19 for the comment, 6 for the size and 17 for
    // the first row, whose ones stand at x 0 and 9.
    EXPECT_EQ(text.substr(0, 45), "P1\n# fillib pattern 3\n16 16\n1000000001000000\n") << text;
    // Three header lines and sixteen rows, each ended by a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
}

TEST(FillibFormats, APngHoldsOnePattern)
{
    std::vector<uint8_t> out;
    std::string error;
    // Calls `write` directly with two patterns. The round trip above goes through `export_files`,
    // which makes one file for each pattern where the format needs that.
    EXPECT_FALSE(format_named("png")->write(sample_patterns(2), {}, out, error));
    EXPECT_NE(error.find("one pattern"), std::string::npos) << error;
}

TEST(FillibFormats, SheetRoundTrip)
{
    struct Case {
        size_t count;
        int scale;
    };
    // No patterns still makes a sheet, which reads back as an empty list. 15 at scale 2 takes ten
    // columns, so its second row is only partly filled and the reader must stop at the count.
    for (Case c : {Case{0, 2}, Case{1, 1}, Case{15, 2}, Case{23, 3}, Case{2047, 1}}) {
        std::vector<NumberedPattern> sent = sample_patterns(c.count);
        std::vector<uint8_t> png;
        std::vector<FillPattern> got;
        std::string error;
        ASSERT_TRUE(sheet_of(sent, c.scale, png, error)) << error;
        ASSERT_TRUE(import_patterns(png, got, error)) << error;
        expect_same(sent, got, ("sheet of " + std::to_string(c.count)).c_str());
    }
}

TEST(FillibFormats, BitOrders)
{
    const FillPattern corner = pixels({{0, 0}, {9, 0}});
    // PBM: the leftmost pixel in the highest bit, as in the library.
    std::vector<uint8_t> pbm = written("pbm", {{3, corner}});
    // The raster is the last 32 bytes, so the checks count from the end; a shorter result would
    // make those indexes wrap round.
    ASSERT_GE(pbm.size(), 32u);
    // Pixel x 0 is the top bit of the first byte. Pixel x 9 is the second pixel of the next byte,
    // so 0x40.
    EXPECT_EQ(pbm[pbm.size() - 32], 0x80);
    EXPECT_EQ(pbm[pbm.size() - 31], 0x40);
    std::string text(pbm.begin(), pbm.end() - 32);
    EXPECT_EQ(text, "P4\n# fillib pattern 3\n16 16\n");
    // XBM: the leftmost pixel in the lowest bit.
    std::vector<uint8_t> xbm = written("xbm", {{3, corner}}, "lib");
    std::string x(xbm.begin(), xbm.end());
    // The same two pixels from the low end: x 0 gives 0x01 and x 9 gives 1 << 1, 0x02. The third
    // value starts row 1, which is blank. The array name is the stem and the pattern's number.
    EXPECT_NE(x.find("#define lib_3_width 16\n#define lib_3_height 16\nstatic unsigned char "
                     "lib_3_bits[] = {\n"
                     "   0x01, 0x02, 0x00,"),
              std::string::npos)
        << x;
}

TEST(FillibFormats, PlainAndRawPbmImagesInOneFile)
{
    std::string plain = "P1\n# a comment\n16 16\n";
    // Plain PBM allows its digits with or without spaces between them, and this image mixes both.
    // Only row 2 has pixels, at x 2 and 15.
    for (int y = 0; y < 16; ++y)
        plain += y == 2 ? "0010000000000001\n" : "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    std::string raw = "P4 16 16\n" + std::string(32, '\0');
    // The last byte is the right half of row 15, and its lowest bit is the rightmost pixel, (15,
    // 15).
    raw[raw.size() - 1] = '\x01';
    std::vector<FillPattern> got;
    std::string error;
    // The second image must be found straight after the digits of the first, and the newline after
    // the last raster must not be taken for a third.
    ASSERT_TRUE(import_patterns(bytes_of(plain + raw + "\n"), got, error)) << error;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == pixels({{2, 2}, {15, 2}}));
    EXPECT_TRUE(got[1] == pixels({{15, 15}}));
}

TEST(FillibFormats, X10XbmOfShorts)
{
    std::string xbm = "#define old_width 16\n#define old_height 16\nstatic short old_bits[] = {\n";
    // One value is a whole row here, so 16 values make the pattern and not 32. The lowest bit is
    // leftmost: 0x8001 sets x 0 and x 15. The list also ends in a comma before the brace.
    for (int y = 0; y < 16; ++y)
        xbm += y == 0 ? "0x8001, " : "0x0000, ";
    xbm += "};\n";
    std::vector<FillPattern> got;
    std::string error;
    ASSERT_TRUE(import_patterns(bytes_of(xbm), got, error)) << error;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == pixels({{0, 0}, {15, 0}}));
}

TEST(FillibFormats, ImportRefusesWhatIsNotAPattern)
{
    std::string x12 = "#define s_width 12\n#define s_height 12\nstatic char s_bits[] = {0};\n";
    std::string short_xbm =
        "#define s_width 16\n#define s_height 16\nstatic char s_bits[] = {1, 2, 3};\n";
    std::string open_xbm =
        "#define s_width 16\n#define s_height 16\nstatic char s_bits[] = {1, 2, 3,";
    struct Case {
        const char* what;
        std::string data;
        const char* message;
    };
    // Each message is a part of the expected error. PBM rows are padded to whole bytes, so the 3 x
    // 3 raster has its full three bytes and only the size is wrong; the short raster lacks one
    // byte of 32. Images are counted from 1. The PNG strings give their length because they hold
    // null bytes, which would end a plain literal early.
    const Case cases[] = {
        {"3 x 3 PBM", "P4\n3 3\n" + std::string(3, '\0'), "image 1: a 3 x 3 image"},
        {"second image wrong", "P4 16 16\n" + std::string(32, '\0') + "P1 3 2 0 1 1 0 0 1",
         "image 2: a 3 x 2"},
        {"short raster", "P4 16 16\n" + std::string(31, '\0'), "image 1: the pixels end early"},
        {"bad plain pixel", "P1 16 16 2", "a pixel is not 0 or 1"},
        {"huge size", "P4 99999999 1\n", "header cannot be read"},
        {"greyscale", "P5 16 16 255\n", "only PBM"},
        {"12 x 12 XBM", x12, "12 x 12, neither 16 x 16 nor a tile"},
        {"too few values", short_xbm, "3 values, not 32"},
        {"unended array", open_xbm, "does not end"},
        {"no sizes", "static char s_bits[] = {1};", "no s_width"},
        {"text", "hello", "not a PBM, PNG, GIMP pattern, BMP, SVG or XBM file"},
        {"empty", "", "not a PBM, PNG, GIMP pattern, BMP, SVG or XBM file"},
        {"broken PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "ends early"},
        // A text chunk that claims 128 MiB in a file of 40 bytes.
        {"chunk past the end",
         std::string("\x89PNG\r\n\x1a\n\x08\0\0\0tEXtkey\0text", 24) + std::string(16, 'x'),
         "ends early"},
    };
    for (const Case& c : cases) {
        std::vector<FillPattern> got;
        std::string error;
        EXPECT_FALSE(import_patterns(bytes_of(c.data), got, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Every refusal has to fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }
}

// A PNG made by libpng's simplified writer, as another program would make it.
std::vector<uint8_t> foreign_png(int width, int height, png_uint_32 format,
                                 const std::vector<uint8_t>& pixels)
{
    png_image image;
    // libpng needs the struct zeroed, its opaque pointer included, before the version and the
    // other fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // A macro that takes the image and size by name, not by address. It runs the writer without a
    // buffer to learn the exact size; the call below then writes for real. Row stride 0 means the
    // rows lie packed in `pixels`.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(FillibFormats, ForeignPngsAreReadByBrightness)
{
    // Grey: below half brightness is set.
    std::vector<uint8_t> grey(256, 255);
    grey[0] = 0;
    grey[1] = 127;
    grey[2] = 128;
    grey[16 * 15 + 15] = 20;
    std::vector<FillPattern> got;
    std::string error;
    ASSERT_TRUE(import_patterns(foreign_png(16, 16, PNG_FORMAT_GRAY, grey), got, error)) << error;
    // RGBA: a transparent black pixel is clear.
    std::vector<uint8_t> rgba(256 * 4, 255);
    for (int i : {0, 5})
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 0;
    // Pixel 5 is as black as pixel 0 but has alpha 0, so only pixel 0 is expected.
    rgba[4 * 5 + 3] = 0;
    ASSERT_TRUE(import_patterns(foreign_png(16, 16, PNG_FORMAT_RGBA, rgba), got, error)) << error;
    // Both imports went into the same vector, the grey picture first.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == pixels({{0, 0}, {1, 0}, {15, 15}}));
    EXPECT_TRUE(got[1] == pixels({{0, 0}}));
}

TEST(FillibFormats, PngImportRefusesOtherSizesAndDamagedSheets)
{
    std::vector<FillPattern> got;
    std::string error;
    EXPECT_FALSE(import_patterns(
        foreign_png(20, 16, PNG_FORMAT_GRAY, std::vector<uint8_t>(320, 255)), got, error));
    EXPECT_NE(error.find("20 x 16 image: neither 16 x 16"), std::string::npos) << error;

    // A sheet whose layout names more patterns than it shows (as after cropping).
    std::vector<uint8_t> sheet;
    ASSERT_TRUE(sheet_of(sample_patterns(3), 1, sheet, error)) << error;
    std::string text(sheet.begin(), sheet.end());
    // The layout text lies uncompressed in a tEXt chunk, so it can be found and changed in the
    // file's bytes.
    size_t at = text.find("count=3 columns=3");
    ASSERT_NE(at, std::string::npos);
    std::string tampered = text;
    // The new text has the same 17 characters, so the chunk's length and all offsets stay true.
    tampered.replace(at, 17, "count=9 columns=3");
    // Mend the chunk's CRC so that libpng takes the chunk.
    size_t chunk = tampered.rfind("tEXt", at);
    uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(tampered[chunk - 4]) << 24 |
                                            static_cast<uint8_t>(tampered[chunk - 3]) << 16 |
                                            static_cast<uint8_t>(tampered[chunk - 2]) << 8 |
                                            static_cast<uint8_t>(tampered[chunk - 1]));
    // A PNG chunk's CRC covers the type and the data but not the length field, hence `length + 4`
    // bytes from the type on.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(tampered.data() + chunk), length + 4));
    // The CRC follows the data, highest byte first: shifts of 24, 16, 8 and 0.
    for (int k = 0; k < 4; ++k)
        tampered[chunk + 4 + length + k] = static_cast<char>(crc >> (24 - 8 * k));
    EXPECT_FALSE(import_patterns(bytes_of(tampered), got, error));
    // Three columns and one row hold patterns 1 to 3, so the fourth is the first to fall below the
    // picture.
    EXPECT_NE(error.find("pattern 4 lies outside the image"), std::string::npos) << error;
    // Patterns 1 to 3 could be read, yet a refused sheet must add none of them.
    EXPECT_TRUE(got.empty());

    tampered = text;
    // Starts again from the undamaged text. This change keeps the length too, so `at` and `length`
    // from above still hold.
    tampered.replace(text.find("version=1"), 9, "version=7");
    chunk = tampered.rfind("tEXt", at);
    crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(tampered.data() + chunk), length + 4));
    for (int k = 0; k < 4; ++k)
        tampered[chunk + 4 + length + k] = static_cast<char>(crc >> (24 - 8 * k));
    EXPECT_FALSE(import_patterns(bytes_of(tampered), got, error));
    EXPECT_NE(error.find("layout this fillib does not know"), std::string::npos) << error;
}

TEST(FillibFormats, SheetScaleIsBounded)
{
    std::vector<uint8_t> png;
    std::string error;
    // The scales just outside the range are refused, and the largest allowed one is tried as well.
    EXPECT_FALSE(sheet_of(sample_patterns(2), 0, png, error));
    EXPECT_FALSE(sheet_of(sample_patterns(2), SHEET_MAX_SCALE + 1, png, error));
    EXPECT_TRUE(sheet_of(sample_patterns(2), SHEET_MAX_SCALE, png, error)) << error;
}

} // namespace

namespace {

// A sheet of `count` sample patterns at `scale`, as the importer sees it.
struct SheetPicture {
    // One bit a pixel, lowest bit first, with rows running on without padding to a byte; `toggle`
    // relies on this layout.
    DarkImage image;
    // Taken from the sheet's layout text. Swatch and pitch count pattern pixels, so `toggle`
    // multiplies by the scale last.
    int scale, swatch_x, swatch_y, pitch_x, pitch_y, columns;
    // Toggles pixel (x, y) of tile `tile` (0 top left, 1 top right, 2, 3 below) of
    // pattern `index` (0-based), every picture pixel of it.
    void toggle(int index, int tile, int x, int y)
    {
        // A swatch shows its pattern as 2 x 2 tiles of 16 pixels. With ten columns, index 11 is in
        // the second column of the second row, and tile 3 adds 16 both across and down.
        const int x0 = (swatch_x + index % columns * pitch_x + tile % 2 * 16 + x) * scale;
        const int y0 = (swatch_y + index / columns * pitch_y + tile / 2 * 16 + y) * scale;
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
                // Widened to 64 bits before multiplying, so that a large sheet cannot overflow the
                // index.
                const uint64_t i = uint64_t(y0 + dy) * image.width + uint64_t(x0 + dx);
                image.bits[i / 8] = static_cast<uint8_t>(image.bits[i / 8] ^ (1 << (i % 8)));
            }
    }
};

// Exports a sheet and decodes it again without reading the patterns, so that a test can change its
// pixels before `read_sheet`. The positions come from the layout text, so the tests follow the
// exporter if its spacing changes.
SheetPicture sheet_picture(size_t count, int scale)
{
    SheetPicture s = {};
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(sheet_of(sample_patterns(count), scale, png, error)) << error;
    EXPECT_TRUE(decode_png(png, SHEET_MAX_PIXELS, SHEET_KEYWORD, s.image, error)) << error;
    // `%*d` reads the count without storing it, and sscanf leaves it out of its result: six
    // values, not seven.
    EXPECT_EQ(std::sscanf(s.image.text.c_str(),
                          "version=1 count=%*d columns=%d scale=%d swatch=%d,%d pitch=%d,%d",
                          &s.columns, &s.scale, &s.swatch_x, &s.swatch_y, &s.pitch_x, &s.pitch_y),
              6)
        << s.image.text;
    return s;
}

} // namespace

TEST(FillibFormats, ASheetWithOneTileOfAPatternEditedGivesThatTile)
{
    for (int tile = 0; tile < 4; ++tile) {
        SheetPicture s = sheet_picture(13, 2);
        // Index 11 is the twelfth pattern. Three of its tiles still agree and one differs, and the
        // reader must take the odd one as the edit.
        s.toggle(11, tile, 5, 9);
        std::vector<FillPattern> got;
        std::string error;
        ASSERT_TRUE(read_sheet(s.image, got, error)) << error;
        std::vector<NumberedPattern> want = sample_patterns(13);
        // The expected list is built afresh with the same pixel flipped in that one pattern, so a
        // change to any other pattern fails too.
        set_pattern_pixel(want[11].pattern, 5, 9, !pattern_pixel(want[11].pattern, 5, 9));
        expect_same(want, got, ("tile " + std::to_string(tile)).c_str());
    }
}

TEST(FillibFormats, ASheetWhoseTilesOfAPatternDisagreeOtherwiseIsRefusedByName)
{
    struct Edit {
        int tile, x, y;
    };
    // Two tiles against two gives no majority, so nothing tells which pair is the edit.
    const std::vector<std::vector<Edit>> cases = {
        {{1, 0, 0}, {2, 3, 3}},            // two tiles edited, differently
        {{1, 0, 0}, {2, 0, 0}},            // two alike, two as they were
        {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}}, // three different edits
    };
    for (const std::vector<Edit>& edits : cases) {
        SheetPicture s = sheet_picture(5, 1);
        for (const Edit& e : edits)
            s.toggle(3, e.tile, e.x, e.y);
        std::vector<FillPattern> got;
        std::string error;
        EXPECT_FALSE(read_sheet(s.image, got, error)) << edits.size();
        // Edits go to index 3, which the message counts from 1.
        EXPECT_NE(error.find("pattern 4: its tiles were edited differently"), std::string::npos)
            << error;
        EXPECT_TRUE(got.empty());
    }
    // All four edited alike: that is the pattern now.
    SheetPicture s = sheet_picture(5, 1);
    // Pattern 0 is blank, so the same pixel toggled in all its tiles leaves exactly that pixel
    // set.
    for (int tile = 0; tile < 4; ++tile)
        s.toggle(0, tile, 15, 15);
    std::vector<FillPattern> got;
    std::string error;
    ASSERT_TRUE(read_sheet(s.image, got, error)) << error;
    EXPECT_TRUE(got[0] == pixels({{15, 15}}));
}

TEST(FillibFormats, SheetColumnsAreTenUnlessTheSheetWouldGrowTooTall)
{
    // An empty sheet still gets one column, and a few patterns get no more columns than there are
    // patterns.
    EXPECT_EQ(sheet_default_columns(0, 2), 1);
    EXPECT_EQ(sheet_default_columns(3, 2), 3);
    EXPECT_EQ(sheet_default_columns(15, 2), 10);
    EXPECT_EQ(sheet_default_columns(300, 8), 10);
    // Ten columns would make a full library too tall at scale 2, so the number rises to 13.
    EXPECT_EQ(sheet_default_columns(MAX_LIBRARY_PATTERNS, 2), 13);
    for (int scale = 1; scale <= SHEET_MAX_SCALE; ++scale) {
        uint64_t width, height;
        sheet_size(MAX_LIBRARY_PATTERNS, sheet_default_columns(MAX_LIBRARY_PATTERNS, scale), scale,
                   width, height);
        // A full library must fit at each allowed scale: both sides strictly below the side limit,
        // and the area at most the pixel limit that `sheet_picture` also gives the decoder.
        EXPECT_LT(std::max(width, height), uint64_t(SHEET_SIDE_LIMIT)) << scale;
        EXPECT_LE(width * height, SHEET_MAX_PIXELS);
    }
}

TEST(FillibFormats, ASheetOfChosenColumnsRoundTrips)
{
    // For nine patterns: one column stacks them all, four leave a single pattern in the third row,
    // and 2047 are far more than there are patterns.
    for (int columns : {1, 4, 2047}) {
        const std::vector<NumberedPattern> sent = sample_patterns(9);
        std::vector<uint8_t> png;
        std::vector<FillPattern> got;
        std::string error;
        ASSERT_TRUE(sheet_of(sent, 1, png, error, columns)) << error;
        ASSERT_TRUE(import_patterns(png, got, error)) << error;
        expect_same(sent, got, ("columns " + std::to_string(columns)).c_str());
    }
}
