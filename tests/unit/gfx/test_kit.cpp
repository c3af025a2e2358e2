// Tests of the graphics kit, pixel by pixel in the framebuffer: the driver file and
// modes, boxes and their clipping, tiled patterns, flood fills, the two cursors, text
// placement, and saved rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "gfx/driver_file.h"
#include "gfx/font8x8.h"
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "tests/unit/screen_helpers.h"

namespace {

// One error as the kit reports it: the function that raised it and the code. Both start at zero in
// take_error, before inquire_error fills them.
struct KitError {
    int16_t function, error;
};

// Reading an error also clears it, so each call answers for the kit calls made since the last one.
// A check that needs both fields has to keep the returned struct, because a second call would find
// KIT_OK.
KitError take_error()
{
    KitError e{};
    inquire_error(e.function, e.error);
    return e;
}

// A file that can't be opened comes back as an empty vector, the same as an empty file. Callers
// that need content must check the size, as MalformedFilesAreRefused does.
std::vector<uint8_t> read_bytes(const char* path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return data;
    // Kept as int so that EOF stays distinct from a 0xFF byte; the cast to uint8_t comes only
    // after the comparison.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        data.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return data;
}

std::string temp_path(const char* name)
{
    return (testing::TempDir().empty() ? std::string("/tmp/") : testing::TempDir()) + name;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends this helper only; the calling test carries on and is marked failed.
void write_bytes(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so nothing is passed to fwrite. The file is
    // still created with zero length, which the "empty" driver case relies on.
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    std::fclose(f);
}

// The driver must be loaded before a mode can be entered: without a device, init_graphics reports
// KIT_ERR_NO_DEVICE. One error check after both calls therefore covers a failed load as well.
void enter_mode(int16_t mode)
{
    set_device(VGA_DEV_PATH);
    init_graphics(mode);
    KitError e = take_error();
    ASSERT_EQ(e.error, KIT_OK) << "kit function " << e.function;
}

// Fixture for the drawing tests. Each starts in a freshly entered mode 5, a 640 x 200 screen,
// which is why so many loops below run to 640 and 200 as literals.
class Kit : public testing::Test {
protected:
    void SetUp() override { enter_mode(5); }
};

// Every pixel inside [l..r] x [t..b] (clipped) is `inside`, every other one `outside`.
int rect_mismatches(int l, int t, int r, int b, uint8_t inside, uint8_t outside)
{
    // Only pixels on the screen are visited and the bounds are plain ints, so a rectangle may lie
    // partly or wholly outside. Mismatches are counted rather than asserted one by one, so a
    // broken fill gives one failure and not thousands.
    int bad = 0;
    for (int y = 0; y < framebuffer.height; ++y)
        for (int x = 0; x < framebuffer.width; ++x) {
            bool in = x >= l && x <= r && y >= t && y <= b;
            if (framebuffer_at(x, y) != (in ? inside : outside))
                ++bad;
        }
    return bad;
}

int count_colour(uint8_t colour)
{
    // Walks the pixels as one run, relying on rows being stored back to back with no padding
    // between them.
    int n = 0;
    for (int i = 0; i < framebuffer.width * framebuffer.height; ++i)
        n += framebuffer.pixels[i] == colour;
    return n;
}

// ---- driver file and modes ----

TEST(KitDriver, BuiltDriverLoadsAndOffersThreeModes)
{
    set_device(VGA_DEV_PATH);
    EXPECT_EQ(take_error().error, KIT_OK);
    const struct {
        int16_t mode, height;
    } modes[] = {{5, 200}, {6, 350}, {7, 480}};
    // The modes are entered one after another without closing graphics in between, so switching
    // directly from one height to another is covered too.
    for (auto m : modes) {
        init_graphics(m.mode);
        EXPECT_EQ(take_error().error, KIT_OK);
        EXPECT_TRUE(framebuffer.graphics);
        EXPECT_EQ(framebuffer.width, 640);
        EXPECT_EQ(framebuffer.height, m.height);
        int16_t xmax = 0, ymax = 0;
        inquire_screen_max(xmax, ymax);
        EXPECT_EQ(xmax, 639);
        EXPECT_EQ(ymax, m.height - 1);
    }
}

TEST(KitDriver, MissingFileIsReported)
{
    set_device("/nonexistent/folder/VGA.DEV");
    KitError e = take_error();
    EXPECT_EQ(e.function, KIT_SET_DEVICE);
    EXPECT_EQ(e.error, KIT_ERR_DRIVER_MISSING);
    // inquire_error clears what it reports; a failed load leaves no device.
    EXPECT_EQ(take_error().error, KIT_OK);
    init_graphics(5);
    EXPECT_EQ(take_error().error, KIT_ERR_NO_DEVICE);
}

TEST(KitDriver, UnreadableFileIsReported)
{
    // Depending on the platform, a folder fails either when it is opened or when it is read, so
    // only the presence of an error is checked and not which one. The temporary string from
    // TempDir lives until the end of the full expression, so its c_str stays valid during the
    // call.
    set_device(testing::TempDir().empty() ? "/tmp/" : testing::TempDir().c_str()); // a folder
    KitError e = take_error();
    EXPECT_EQ(e.function, KIT_SET_DEVICE);
    EXPECT_NE(e.error, KIT_OK);
    // A null path is treated like a missing file, not as a request to keep or unload the device.
    set_device(nullptr);
    EXPECT_EQ(take_error().error, KIT_ERR_DRIVER_MISSING);
}

TEST(KitDriver, MalformedFilesAreRefused)
{
    const std::vector<uint8_t> good = read_bytes(VGA_DEV_PATH);
    // The layout the offsets below depend on: a 12-byte header, 8 bytes for each of three modes,
    // and a 4-byte checksum, 40 bytes in all. Mode n, counted from 0, starts at byte 12 + 8 * n.
    ASSERT_EQ(good.size(), 16u + 8u * 3u);
    // Recomputes the checksum over all but the last four bytes and stores it there, low byte
    // first. Without this an altered file would already fail on its checksum, and the check of the
    // altered field would never be reached. It takes a copy, so the caller's bytes stay as they
    // were.
    auto with_checksum = [](std::vector<uint8_t> d) {
        uint32_t crc = driver_checksum(d.data(), d.size() - 4);
        for (int i = 0; i < 4; ++i)
            d[d.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // Twelve bytes hold the header alone, with neither the modes it announces nor a checksum.
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    {
        std::vector<uint8_t> d = good;
        d.push_back(0);
        cases.push_back({"one byte too long", d});
    }
    {
        std::vector<uint8_t> d = good;
        d[14] ^= 0x01; // a width byte, checksum left as it was
        cases.push_back({"corrupted byte", d});
    }
    {
        std::vector<uint8_t> d = good;
        d[8] = 2;
        cases.push_back({"wrong version", with_checksum(d)});
    }
    {
        std::vector<uint8_t> d = good;
        d[0] = 'X';
        cases.push_back({"wrong magic", with_checksum(d)});
    }
    {
        std::vector<uint8_t> d = good;
        // The colour count is stored low byte first, so the bytes 0 and 1 read as 256.
        d[12 + 6] = 0; // colours of the first mode
        d[12 + 7] = 1;
        cases.push_back({"256 colours", with_checksum(d)});
    }
    {
        std::vector<uint8_t> d = good;
        // The bytes 0xE1 and 0x01 make 0x01E1, which is 481, one row more than the tallest mode of
        // the standard driver.
        d[12 + 4] = 0xE1; // height 481
        d[12 + 5] = 0x01;
        cases.push_back({"too tall", with_checksum(d)});
    }
    {
        std::vector<uint8_t> d = good;
        // Byte 20 is the first byte of the second mode, its number; 5 is already taken by the
        // first mode.
        d[12 + 8] = 5; // second mode numbered like the first
        cases.push_back({"duplicate mode", with_checksum(d)});
    }
    {
        std::vector<uint8_t> d = good;
        // Four modes would need 12 + 32 + 4 = 48 bytes, but the file has 40. The count has to be
        // compared with the size before the modes are read.
        d[10] = 4; // four modes announced, three present
        cases.push_back({"count beyond the file", with_checksum(d)});
    }
    const std::string path = temp_path("kit_bad_driver.dev");
    // Each case overwrites the same file. The init_graphics call after a refusal shows that no
    // mode can be entered from a rejected driver.
    for (const Case& c : cases) {
        write_bytes(path, c.data);
        set_device(path.c_str());
        KitError e = take_error();
        EXPECT_EQ(e.function, KIT_SET_DEVICE) << c.what;
        EXPECT_EQ(e.error, KIT_ERR_DRIVER_INVALID) << c.what;
        init_graphics(5);
        EXPECT_EQ(take_error().error, KIT_ERR_NO_DEVICE) << c.what;
    }
    // The intact bytes go through the same path last. This shows that the refusals came from the
    // contents and not from the way the file is written, and that a refusal does not block a later
    // load.
    write_bytes(path, good);
    set_device(path.c_str());
    EXPECT_EQ(take_error().error, KIT_OK);
    std::remove(path.c_str());
}

TEST(KitDriver, ParserIsSafeOnMutatedBytes)
{
    uint8_t image[DRIVER_FILE_MAX_SIZE];
    size_t size = driver_image(driver_standard_info(), image, sizeof image);
    ASSERT_GT(size, 0u);
    DriverInfo info{};
    ASSERT_TRUE(parse_driver(image, size, info));
    EXPECT_EQ(info.mode_count, 3);
    // The fixed seed makes every run try the same 2000 inputs, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> d(image, image + size);
        // Gives a length from 0 to size + 7, so files are cut short as well as extended; resize
        // fills added bytes with zeros.
        d.resize(rng() % (size + 8));
        // Up to three bytes are overwritten. The empty check also guards the modulo below, which
        // would divide by zero.
        for (int k = 0; k < 3 && !d.empty(); ++k)
            d[rng() % d.size()] = static_cast<uint8_t>(rng());
        DriverInfo out{};
        // A refusal is a fine outcome for a damaged image. Only accepted ones have something to
        // prove: their mode count and sizes must lie within the limits. The count is asserted
        // first because the loop uses it to index the modes array.
        if (parse_driver(d.data(), d.size(), out)) {
            ASSERT_GE(out.mode_count, 1);
            ASSERT_LE(out.mode_count, DRIVER_MAX_MODES);
            for (int i = 0; i < out.mode_count; ++i) {
                EXPECT_LE(out.modes[i].width, 640);
                EXPECT_LE(out.modes[i].height, 480);
            }
        }
    }
}

TEST_F(Kit, BadModeChangesNothing)
{
    fill_box(0, 0, 10, 10);
    // Taken after the fill, so that any later difference comes from the refused calls. The
    // generation would reveal a redraw even if it left the same pixels.
    const uint32_t generation = framebuffer.generation;
    const auto before = screen();
    // 4 and 8 sit just outside the driver's modes 5 to 7; the others cover zero, a negative number
    // and a large one.
    for (int16_t mode : {int16_t(0), int16_t(4), int16_t(8), int16_t(-1), int16_t(255)}) {
        init_graphics(mode);
        KitError e = take_error();
        EXPECT_EQ(e.function, KIT_INIT_GRAPHICS);
        EXPECT_EQ(e.error, KIT_ERR_BAD_MODE);
    }
    EXPECT_EQ(framebuffer.height, 200);
    EXPECT_TRUE(framebuffer.graphics);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(framebuffer.generation, generation);
}

TEST_F(Kit, InitGraphicsBlanksTheScreenAndResetsState)
{
    // Colour, pixels and text cursor are all set to something other than their defaults first, so
    // a state that survives init_graphics shows up below.
    set_color(4);
    paint_noise();
    define_text_cursor(2, 8, 3);
    init_graphics(6);
    EXPECT_EQ(count_colour(0), 640 * 350);
    // Solid fill in the default colour; no text cursor left behind.
    move_text_to(10, 10);
    fill_box(0, 0, 0, 0);
    EXPECT_EQ(framebuffer_at(0, 0), 15);
    EXPECT_EQ(framebuffer_at(10, 10), 0);
}

TEST_F(Kit, DrawingOutsideGraphicsIsRefused)
{
    paint_noise();
    const auto before = screen();
    close_graphics();
    EXPECT_FALSE(framebuffer.graphics);
    // Pairs each drawing call with the function code its error must carry. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    struct {
        KitFunction function;
        void (*draw)();
    } ops[] = {
        {KIT_DRAW_BOX, [] { draw_box(0, 0, 50, 50); }},
        {KIT_FILL_BOX, [] { fill_box(0, 0, 50, 50); }},
        {KIT_FLOOD_FILL,
         [] {
             // Setting the position first matters only if the fill runs. The error read afterwards
             // must name the flood fill, so move_to may not report one in its place.
             move_to(5, 5);
             flood_fill(3);
         }},
        {KIT_MOVE_CROSSHAIR,
         [] {
             define_crosshair(3, 3, 14);
             move_crosshair(20, 20);
         }},
        {KIT_DRAW_TEXT,
         [] {
             move_text_to(8, 8);
             draw_text("Hi");
         }},
        {KIT_RESTORE_SCREEN_RECT,
         [] {
             // Four size bytes followed by the same two bytes, 0x31 and 0x4B, that the forged
             // header further down uses. With the header in order, the missing graphics mode is
             // the reason left for refusing.
             static uint8_t b[64] = {0, 0, 0, 0, 0x31, 0x4B};
             restore_screen_rect(0, 0, b, 64, 1);
         }},
    };
    for (auto& op : ops) {
        op.draw();
        KitError e = take_error();
        EXPECT_EQ(e.function, op.function);
        EXPECT_EQ(e.error, KIT_ERR_NOT_IN_GRAPHICS);
    }
    // The snapshot was taken before close_graphics, so this holds both for closing and for the
    // refused calls: neither may touch a pixel.
    EXPECT_EQ(screen(), before);
}

TEST_F(Kit, DrawingBumpsTheGeneration)
{
    uint32_t g = framebuffer.generation;
    fill_box(0, 0, 5, 5);
    EXPECT_GT(framebuffer.generation, g);
    g = framebuffer.generation;
    draw_box(0, 0, 5, 5);
    EXPECT_GT(framebuffer.generation, g);
    g = framebuffer.generation;
    // The seed lies outside the box drawn above, on the blank background, so filling with colour 2
    // really changes pixels. A fill with the colour already there would have nothing to do.
    move_to(100, 100);
    flood_fill(2);
    EXPECT_GT(framebuffer.generation, g);
    g = framebuffer.generation;
    move_text_to(0, 100);
    draw_text("x");
    EXPECT_GT(framebuffer.generation, g);
    g = framebuffer.generation;
    // Leaving graphics must count as a change as well, although it paints nothing.
    close_graphics();
    EXPECT_GT(framebuffer.generation, g);
}

// ---- boxes ----

TEST_F(Kit, FillBoxIncludesEdgesInEitherCornerOrder)
{
    // The same rectangle given from each of its four possible pairs of opposite corners. All of
    // them must fill columns 10 to 30 and rows 20 to 40, both ends included.
    const struct {
        int16_t x1, y1, x2, y2;
    } orders[] = {{10, 20, 30, 40}, {30, 40, 10, 20}, {10, 40, 30, 20}, {30, 20, 10, 40}};
    for (auto o : orders) {
        // Blanks the screen between rounds; otherwise a fill that paints nothing would pass on the
        // pixels of the round before.
        set_color(0);
        fill_box(0, 0, 639, 199);
        set_color(6);
        fill_box(o.x1, o.y1, o.x2, o.y2);
        EXPECT_EQ(rect_mismatches(10, 20, 30, 40, 6, 0), 0);
    }
}

TEST_F(Kit, FillBoxClipsAtEveryEdgeAndInt16Extremes)
{
    const struct {
        int16_t x1, y1, x2, y2;
    } boxes[] = {
        {-10, 50, 20, 60},
        {620, 50, 700, 60},
        {100, -5, 120, 10},
        {100, 190, 120, 250},
        {-32768, -32768, 32767, 32767},
        {32767, 32767, -32768, -32768},
        {-32768, 10, 5, 12},
        {700, 10, 800, 20},
        {10, -100, 20, -1},
        {639, 199, 639, 199},
        {-1, -1, -1, -1},
        {640, 200, 32767, 32767},
    };
    for (auto b : boxes) {
        set_color(0);
        // The wipe itself uses the extreme int16 corners, so it depends on clipping that doesn't
        // wrap around.
        fill_box(-32768, -32768, 32767, 32767);
        set_color(9);
        fill_box(b.x1, b.y1, b.x2, b.y2);
        // Corners are sorted here because some boxes are given in reverse order. The results are
        // ints, and rect_mismatches ignores whatever lies off the screen.
        int l = std::min(b.x1, b.x2), r = std::max(b.x1, b.x2), t = std::min(b.y1, b.y2),
            bt = std::max(b.y1, b.y2);
        EXPECT_EQ(rect_mismatches(l, t, r, bt, 9, 0), 0)
            << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
        // A box that is partly or wholly off the screen is not an error; it just paints less or
        // nothing.
        EXPECT_EQ(take_error().error, KIT_OK);
    }
}

TEST_F(Kit, DrawBoxIsAOnePixelOutline)
{
    set_color(12);
    draw_box(40, 30, 10, 20); // corners in the other order
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x >= 10 && x <= 40 && y >= 20 && y <= 30;
            bool edge = in && (x == 10 || x == 40 || y == 20 || y == 30);
            bad += framebuffer_at(x, y) != (edge ? 12 : 0);
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(Kit, DrawBoxClipsToTheVisibleEdges)
{
    set_color(5);
    draw_box(-32768, -32768, 32767, 32767); // every edge off screen
    EXPECT_EQ(count_colour(5), 0);
    draw_box(-10, -10, 100, 50); // only the right and bottom edges show
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool edge = (x == 100 && y <= 50) || (y == 50 && x <= 100);
            bad += framebuffer_at(x, y) != (edge ? 5 : 0);
        }
    EXPECT_EQ(bad, 0);
    // The left and top edges meet at the last visible pixel, and everything else of this box lies
    // beyond the screen.
    draw_box(639, 199, 32767, 32767); // the corner pixel only
    EXPECT_EQ(framebuffer_at(639, 199), 5);
    // The second box shows 101 pixels of its bottom row and 51 of its right column, less the
    // corner they share; the last box adds one pixel. That makes 152.
    EXPECT_EQ(count_colour(5), 101 + 51 - 1 + 1);
}

// Outlines one pixel wide or high, a point, and boxes across each edge and corner of the
// screen, against their four sides drawn pixel by pixel; the change marked is the box's
// part on the screen.
TEST_F(Kit, DrawBoxMatchesItsFourSidesAtEveryEdge)
{
    const int16_t boxes[][4] = {
        {5, 5, 5, 5},         {5, 5, 60, 5},      {5, 5, 5, 60},        {-3, 10, 2, 20},
        {630, 10, 645, 20},   {10, -4, 20, 3},    {10, 195, 20, 205},   {-5, -5, 0, 0},
        {639, 199, 700, 250}, {-20, 50, 700, 60}, {100, -20, 110, 300}, {0, 0, 639, 199},
        {-1, -1, 640, 200},   {639, 0, 639, 199}, {0, 199, 639, 199},
    };
    for (const auto& b : boxes) {
        // Cleared directly in memory rather than through the kit, so blanking the screen does not
        // depend on the drawing code being tested.
        std::memset(framebuffer.pixels, 0, 640 * 200);
        // Discards the changes gathered so far. The rectangle taken after draw_box then describes
        // that call alone.
        framebuffer_take_changes();
        set_color(11);
        draw_box(b[0], b[1], b[2], b[3]);
        int bad = 0;
        // Starts inside out, so the first pixel found sets all four sides. Each box in the table
        // covers at least one screen pixel, so these values never remain.
        int l = 640, t = 200, r = -1, bottom = -1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool in = x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
                const bool edge = in && (x == b[0] || x == b[2] || y == b[1] || y == b[3]);
                bad += framebuffer_at(x, y) != (edge ? 11 : 0);
                // The expected change covers the visible part of the whole box, not just the
                // painted pixels. For the box from -1, -1 to 640, 200 all four sides are off the
                // screen and nothing is painted, yet the change expected is the full screen.
                if (in) {
                    l = std::min(l, x), t = std::min(t, y);
                    r = std::max(r, x), bottom = std::max(bottom, y);
                }
            }
        EXPECT_EQ(bad, 0) << b[0] << "," << b[1] << " " << b[2] << "," << b[3];
        const FramebufferRect c = framebuffer_take_changes();
        EXPECT_EQ(c.x1, l);
        EXPECT_EQ(c.y1, t);
        EXPECT_EQ(c.x2, r);
        EXPECT_EQ(c.y2, bottom);
    }
}

TEST_F(Kit, LineStyleAndWidthOtherThanOneAreRefused)
{
    set_line_style(1);
    set_line_width(1);
    EXPECT_EQ(take_error().error, KIT_OK);
    set_line_style(2);
    EXPECT_EQ(take_error().function, KIT_SET_LINE_STYLE);
    set_line_width(3);
    EXPECT_EQ(take_error().function, KIT_SET_LINE_WIDTH);
}

// ---- fill patterns ----

TEST_F(Kit, PatternIsTiledFromTheScreenOrigin)
{
    PatternGrid grid{};
    grid.width = 3;
    grid.height = 2;
    // Cells are packed by the grid's own width: the second row starts at index 3, not at a fixed
    // stride.
    const int16_t cells[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(grid.cells, cells, sizeof cells);
    define_fill_pattern(6, grid);
    select_fill_pattern(6);
    EXPECT_EQ(take_error().error, KIT_OK);
    set_color(14); // plays no part in a pattern fill
    fill_box(5, 7, 40, 31);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x >= 5 && x <= 40 && y >= 7 && y <= 31;
            // The cell depends on the screen position alone. The box's first pixel, (5, 7), has
            // row 7 % 2 = 1 and column 5 % 3 = 2, so it takes cell 5, colour 6. Tiling from the
            // box corner would have put colour 1 there.
            bad += framebuffer_at(x, y) != (in ? cells[(y % 2) * 3 + x % 3] : 0);
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(Kit, PatternCellsAreTakenModulo16AndReadAtFillTime)
{
    // This grid has to stay alive until the last fill that uses it, since the slot refers to it.
    PatternGrid grid{};
    grid.width = grid.height = 16;
    const struct {
        int16_t cell;
        // The low four bits decide: 0xFF and -1 both give 15, and 0x13, which is 19, gives 3.
        uint8_t colour;
    } cases[] = {{0, 0}, {7, 7}, {0xFF, 15}, {-1, 15}, {0x13, 3}};
    define_fill_pattern(6, grid); // the kit keeps the grid itself, not a copy
    select_fill_pattern(6);
    for (auto c : cases) {
        // Changes the grid behind the slot without defining it again. The next fill must already
        // show the new value.
        for (auto& cell : grid.cells)
            cell = c.cell;
        // Wiping needs the solid slot: with the pattern still selected, the fill would ignore
        // colour 0 and paint the cells.
        set_color(0);
        select_fill_pattern(1);
        fill_box(0, 0, 639, 199);
        select_fill_pattern(6);
        fill_box(-20, -20, 100, 60);
        EXPECT_EQ(rect_mismatches(0, 0, 100, 60, c.colour, 0), 0) << c.cell;
    }
}

TEST_F(Kit, PatternFillBoxClipsWithAnchorKept)
{
    PatternGrid grid{};
    grid.width = 16;
    grid.height = 16;
    // Within a row the colour rises by 5 a column, and from row to row by 1, modulo 16. Each row
    // thus holds all sixteen colours once, and a tile shifted by one column or one row is wrong at
    // every pixel.
    for (int i = 0; i < 256; ++i)
        grid.cells[i] = static_cast<int16_t>((i * 5 + i / 16) & 15);
    define_fill_pattern(2, grid);
    select_fill_pattern(2);
    fill_box(-32768, -32768, 32767, 32767);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            bad += framebuffer_at(x, y) != grid.cells[(y % 16) * 16 + x % 16];
    EXPECT_EQ(bad, 0);
}

TEST_F(Kit, FillSlotsZeroOneAndBadDefinitions)
{
    set_color(11);
    paint_noise();
    // Slot 0 paints colour 0 whatever the current colour is, while slot 1 paints the current
    // colour solid. Both work without being defined.
    select_fill_pattern(0);
    fill_box(0, 0, 20, 20);
    EXPECT_EQ(framebuffer_at(10, 10), 0);
    select_fill_pattern(1);
    fill_box(0, 0, 20, 20);
    EXPECT_EQ(framebuffer_at(10, 10), 11);

    // An undefined slot cannot be selected; the selection stays.
    select_fill_pattern(9);
    KitError e = take_error();
    EXPECT_EQ(e.function, KIT_SELECT_FILL_PATTERN);
    EXPECT_EQ(e.error, KIT_ERR_BAD_ARGUMENT);
    for (int16_t slot : {int16_t(-1), int16_t(16), int16_t(1000)}) {
        select_fill_pattern(slot);
        EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    }
    PatternGrid grid{};
    grid.width = 16;
    grid.height = 16;
    // 0 and 1 are the built-in fills and can't be redefined; 16 and -3 are not slots at all. The
    // grid itself is valid, so only the slot can be the cause.
    for (int16_t slot : {int16_t(0), int16_t(1), int16_t(16), int16_t(-3)}) {
        define_fill_pattern(slot, grid);
        EXPECT_EQ(take_error().function, KIT_DEFINE_FILL_PATTERN);
    }
    // A grid of a size outside 1..16 is refused, and fills solid.
    const struct {
        int16_t w, h;
    } sizes[] = {{0, 16}, {17, 16}, {16, 0}, {16, 17}, {-1, -1}, {32767, 4}};
    for (auto s : sizes) {
        grid.width = s.w;
        grid.height = s.h;
        define_fill_pattern(7, grid);
        EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
        // What counts after the refused definition is the result of the fill: it must come out
        // solid in the current colour and never read cells through the bad size.
        select_fill_pattern(7);
        set_color(13);
        fill_box(30, 30, 60, 60);
        EXPECT_EQ(framebuffer_at(45, 45), 13);
        // Back to colour 0, so that the 13 found in the next round was painted in that round.
        set_color(0);
        fill_box(30, 30, 60, 60);
    }
}

// ---- flood fill ----

TEST_F(Kit, FloodFillStaysInsideABoxOutline)
{
    set_color(4);
    draw_box(10, 10, 50, 40);
    move_to(30, 25);
    flood_fill(9);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x >= 10 && x <= 50 && y >= 10 && y <= 40;
            bool edge = in && (x == 10 || x == 50 || y == 10 || y == 40);
            // The fill may neither paint over the outline nor leak past it, and it must reach
            // every pixel within.
            bad += framebuffer_at(x, y) != (edge ? 4 : in ? 9 : 0);
        }
    EXPECT_EQ(bad, 0);
    // Refilling the outline's colour region repaints the outline only.
    move_to(10, 10);
    flood_fill(2);
    // The outline is 41 wide and 31 high: two full rows of 41, plus two sides of 29 once the
    // corners are left out, 140 pixels in all.
    EXPECT_EQ(count_colour(2), 2 * 41 + 2 * 29);
}

TEST_F(Kit, FloodFillOfTheWholeScreenInEveryMode)
{
    for (int16_t mode : {int16_t(5), int16_t(6), int16_t(7)}) {
        init_graphics(mode);
        move_to(320, framebuffer.height / 2);
        flood_fill(3);
        EXPECT_EQ(count_colour(3), 640 * framebuffer.height) << mode;
        move_to(0, 0);
        flood_fill(3); // already that colour: nothing to do
        EXPECT_EQ(count_colour(3), 640 * framebuffer.height);
    }
}

TEST_F(Kit, FloodFillSeedOffScreenDoesNothing)
{
    const auto before = screen();
    // The points lie one step beyond each of the four sides, and at the int16 extremes. A seed off
    // the screen must be dropped before its pixel is read.
    for (auto p :
         {std::pair<int16_t, int16_t>{-1, 5}, {640, 5}, {5, -1}, {5, 200}, {-32768, 32767}}) {
        move_to(p.first, p.second);
        flood_fill(7);
    }
    EXPECT_EQ(screen(), before);
}

// Reference 4-connected region for comparing with the kit's span fill.
std::vector<uint8_t> reference_fill(std::vector<uint8_t> s, int w, int h, int sx, int sy,
                                    uint8_t colour)
{
    const uint8_t target = s[sy * w + sx];
    // With the target colour equal to the fill colour, painted and unpainted pixels could not be
    // told apart, so the picture is returned as it is.
    if (target == colour)
        return s;
    std::deque<std::pair<int, int>> q{{sx, sy}};
    // Pixels are painted when they are queued, not when they are taken out. A painted pixel no
    // longer matches the target, so each one enters the queue at most once and the loop ends.
    s[sy * w + sx] = colour;
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop_front();
        const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (auto& n : nb)
            if (n[0] >= 0 && n[0] < w && n[1] >= 0 && n[1] < h && s[n[1] * w + n[0]] == target) {
                s[n[1] * w + n[0]] = colour;
                q.push_back({n[0], n[1]});
            }
    }
    return s;
}

TEST_F(Kit, FloodFillMatchesAReferenceOnRandomMazes)
{
    init_graphics(7);
    std::mt19937 rng(1234);
    // Obstacles per thousand pixels: sparse ones leave long runs, which are compared a
    // vector at a time, with an obstacle anywhere in them.
    for (int density : {2, 10, 30, 200, 400, 550}) {
        for (int i = 0; i < 640 * 480; ++i)
            framebuffer.pixels[i] = (static_cast<int>(rng() % 1000) < density) ? 1 : 0;
        // A comb of one-pixel teeth, the fill's worst case for pending runs.
        for (int x = 0; x < 640; x += 2)
            for (int y = 0; y < 100; ++y)
                framebuffer_at(x, y) = 0;
        // Column 1 lies between the teeth and may hold an obstacle, so the seed is opened
        // explicitly.
        framebuffer_at(1, 1) = 0;
        // Worked out from the screen before the kit touches it. Colour 6 does not occur in the
        // maze, which holds only 0 and 1.
        const auto expected = reference_fill(screen(), 640, 480, 1, 1, 6);
        move_to(1, 1);
        flood_fill(6);
        EXPECT_EQ(screen(), expected) << density;
    }
}

// Open bands of whole empty rows (which the fill paints a row at a time without its
// stack), between rows with a few obstacles and walls with a gap, the seed anywhere.
TEST_F(Kit, FloodFillOfOpenBandsMatchesAReference)
{
    init_graphics(7);
    std::mt19937 rng(4321);
    for (int round = 0; round < 40; ++round) {
        std::memset(framebuffer.pixels, 0, 640 * 480);
        for (int y = 0; y < 480; ++y) {
            // Out of ten rows, on average one is a wall, two have obstacles and seven stay empty,
            // so bands of open rows several deep are common.
            const int kind = static_cast<int>(rng() % 10);
            if (kind == 0) { // a wall with a gap
                const int gap = static_cast<int>(rng() % 640);
                for (int x = 0; x < 640; ++x)
                    framebuffer_at(x, y) = (x == gap) ? 0 : 1;
            } else if (kind <= 2) { // a few obstacles
                // Counts down to 0 inclusive, which gives one to four obstacles; two of them may
                // land on the same column.
                for (int k = static_cast<int>(rng() % 4); k >= 0; --k)
                    framebuffer_at(static_cast<int>(rng() % 640), y) = 1;
            }
        }
        const int sx = static_cast<int>(rng() % 640), sy = static_cast<int>(rng() % 480);
        // Opens the seed in case it fell on a wall or an obstacle, so the fill always starts in
        // the empty region.
        framebuffer_at(sx, sy) = 0;
        const auto expected = reference_fill(screen(), 640, 480, sx, sy, 6);
        move_to(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
        flood_fill(6);
        ASSERT_EQ(screen(), expected) << "round " << round;
    }
}

// An open screen with one pixel of another colour, in a row above or below the seed and
// at each place of a row's vectors: the rows up to it are painted a row at a time, and
// the row that holds it is refused whole and then filled about the pixel.
TEST_F(Kit, FloodFillAboutOnePixelMatchesAReference)
{
    init_graphics(7);
    // Rows 239 and 241 touch the seed's row, while 0 and 479 are the screen's edges. The columns
    // fall at both ends of the row and on either side of multiples of 64, such as 63 and 64 or 575
    // and 576.
    for (int y : {0, 100, 239, 241, 400, 479})
        for (int x : {0, 1, 63, 64, 127, 128, 320, 575, 576, 638, 639}) {
            std::memset(framebuffer.pixels, 0, 640 * 480);
            framebuffer_at(x, y) = 2;
            const auto expected = reference_fill(screen(), 640, 480, 320, 240, 5);
            move_to(320, 240);
            flood_fill(5);
            ASSERT_EQ(screen(), expected) << "pixel at " << x << "," << y;
        }
}

TEST_F(Kit, PatternFloodFillOfARandomMazeTilesExactlyTheRegion)
{
    init_graphics(6);
    std::mt19937 rng(99);
    // About 40 pixels in 100 are obstacles of colour 2, and the region to fill has colour 0.
    for (int i = 0; i < 640 * 350; ++i)
        framebuffer.pixels[i] = (rng() % 100 < 40) ? 2 : 0;
    // A comb: teeth of column pairs joined along the top row only.
    for (int y = 200; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            framebuffer_at(x, y) = (x % 2 == 0 && y > 200) ? 2 : 0;
    framebuffer_at(3, 340) = 0;
    const auto before = screen();
    // 200 serves as a marker and not as a colour to paint. No pixel on the screen has that value,
    // so afterwards it tells exactly which pixels belong to the region.
    const auto region = reference_fill(before, 640, 350, 3, 340, 200);
    PatternGrid grid{};
    grid.width = 5;
    grid.height = 3;
    // Every third cell is 0, so many painted pixels look just like unpainted ones. The fill can't
    // rely on the screen's colours to know where it has been.
    for (int i = 0; i < 15; ++i)
        grid.cells[i] = static_cast<int16_t>(i % 3 == 0 ? 0 : i); // holds the region's colour
    define_fill_pattern(4, grid);
    select_fill_pattern(4);
    move_to(3, 340);
    flood_fill(1);
    int bad = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            size_t i = static_cast<size_t>(y) * 640 + x;
            // Region pixels take the pattern cell for their screen position, and all others must
            // be untouched. A skipped pixel would still pass where its cell is 0, but shows
            // wherever the cell differs.
            uint8_t want = region[i] == 200 ? static_cast<uint8_t>(grid.cells[(y % 3) * 5 + x % 5])
                                            : before[i];
            bad += framebuffer.pixels[i] != want;
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(Kit, PatternFloodFillPaintsTheRegionEvenWithItsOwnColour)
{
    set_color(4);
    draw_box(20, 20, 80, 60);
    PatternGrid grid{};
    // A checkerboard of 0 and 5 in which half the cells equal the background. The shortcut for a
    // region that already has the fill colour must not stop a pattern fill.
    grid.width = 2;
    grid.height = 2;
    grid.cells[0] = 0; // the region's own colour
    grid.cells[1] = 5;
    grid.cells[2] = 5;
    grid.cells[3] = 0;
    define_fill_pattern(6, grid);
    select_fill_pattern(6);
    move_to(50, 40);
    flood_fill(9); // the colour plays no part with a pattern
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x > 20 && x < 80 && y > 20 && y < 60;
            bool edge = x >= 20 && x <= 80 && y >= 20 && y <= 60 && !in;
            // Inside, pixel (22, 21) takes cell 2 and becomes 5, while its left neighbour (21, 21)
            // takes cell 3 and stays 0.
            uint8_t want = edge ? 4
                           : in ? static_cast<uint8_t>(grid.cells[(y % 2) * 2 + x % 2])
                                : 0;
            bad += framebuffer_at(x, y) != want;
        }
    EXPECT_EQ(bad, 0);
}

// ---- crosshair ----

// Pixels of a crosshair at (cx, cy) as the kit should draw it, clipped.
bool on_crosshair(int x, int y, int cx, int cy, int v, int h)
{
    // Arms reach v pixels up and down and h pixels left and right of the centre, so they span 2 *
    // v + 1 rows and 2 * h + 1 columns. Callers ask only about pixels on the screen, which does
    // the clipping.
    return (x == cx && y >= cy - v && y <= cy + v) || (y == cy && x >= cx - h && x <= cx + h);
}

TEST_F(Kit, CrosshairLeavesWhatLiesBeneath)
{
    paint_noise();
    const auto background = screen();
    define_crosshair(4, 6, 14);
    // The first two places overlap, so the old crosshair must be erased before the pixels under
    // the new one are saved. The last two centres are off the screen: from x = -3 the arm of 6
    // still covers columns 0 to 3, and from y = 203 the arm of 4 just reaches row 199.
    const struct {
        int16_t x, y;
    } spots[] = {{100, 50}, {103, 52}, {0, 0}, {639, 199}, {-3, 100}, {320, 203}};
    for (auto s : spots) {
        move_crosshair(s.x, s.y);
        int bad = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t want = on_crosshair(x, y, s.x, s.y, 4, 6) ? 14 : background[y * 640 + x];
                bad += framebuffer_at(x, y) != want;
            }
        EXPECT_EQ(bad, 0) << s.x << "," << s.y;
    }
    hide_crosshair();
    EXPECT_EQ(screen(), background);
    hide_crosshair(); // hiding twice is harmless
    EXPECT_EQ(screen(), background);
}

TEST_F(Kit, CrosshairWithHugeArmsAndRedefinition)
{
    paint_noise();
    const auto background = screen();
    // Centre plus arm, 300 + 32767, doesn't fit in an int16, so the ends must be worked out in a
    // wider type before clipping.
    define_crosshair(32767, 32767, 2);
    move_crosshair(300, 100);
    for (int y = 0; y < 200; ++y)
        EXPECT_EQ(framebuffer_at(300, y), 2);
    for (int x = 0; x < 640; ++x)
        EXPECT_EQ(framebuffer_at(x, 100), 2);
    // Arms of length 0 leave a single pixel. After defining it nothing is shown until the next
    // move, so the background must be whole again.
    define_crosshair(0, 0, 3); // erases the one shown
    EXPECT_EQ(screen(), background);
    move_crosshair(10, 10);
    EXPECT_EQ(framebuffer_at(10, 10), 3);
    EXPECT_EQ(framebuffer_at(11, 10), background[10 * 640 + 11]);
    // A negative arm is refused. Whatever is on the screen at that point, hiding must still bring
    // the background back.
    define_crosshair(-1, 2, 3);
    EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    hide_crosshair();
    EXPECT_EQ(screen(), background);
}

// ---- text cursor ----

TEST_F(Kit, TextCursorBarSitsOnTheCellBottomAndIsSavedUnder)
{
    paint_noise();
    const auto background = screen();
    // The arguments are height, width and colour. The bar's bottom row is the text position's row,
    // and it extends to the right from there: row 30, columns 20 to 27.
    define_text_cursor(1, 8, 14); // an underline
    move_text_to(20, 30);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool bar = y == 30 && x >= 20 && x <= 27;
            bad += framebuffer_at(x, y) != (bar ? 14 : background[y * 640 + x]);
        }
    EXPECT_EQ(bad, 0);
    // Ten rows by sixteen columns, the largest bar used here; the two refused definitions at the
    // end exceed it by one row and by one column.
    define_text_cursor(10, 16, 13); // erases the underline
    EXPECT_EQ(screen(), background);
    move_text_to(630, 5); // clipped at the right and top edges
    // Moves relative to the true position and not to the clipped bar: 630 - 600 = 30 and 5 + 20 =
    // 25, so the bar covers columns 30 to 45 and rows 16 to 25.
    move_text_by(-600, 20);
    bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool bar = y >= 16 && y <= 25 && x >= 30 && x <= 45;
            bad += framebuffer_at(x, y) != (bar ? 13 : background[y * 640 + x]);
        }
    EXPECT_EQ(bad, 0);
    hide_text_cursor();
    EXPECT_EQ(screen(), background);
    define_text_cursor(11, 4, 1);
    EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    define_text_cursor(4, 17, 1);
    EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
}

TEST_F(Kit, DrawTextMovesTheTextCursorAlong)
{
    define_text_cursor(2, 8, 12);
    set_text_color(7, 1);
    move_text_to(100, 50);
    draw_text("AB");
    // The cursor now stands after the text, and the text under its old place is intact.
    for (int x = 116; x < 124; ++x) {
        // Two characters of 8 pixels move the position from 100 to 116. The bar is two rows high,
        // so it covers rows 49 and 50.
        EXPECT_EQ(framebuffer_at(x, 50), 12);
        EXPECT_EQ(framebuffer_at(x, 49), 12);
    }
    hide_text_cursor();
    // The pixel under the bar was blank before, and it must come back as such.
    EXPECT_EQ(framebuffer_at(116, 50), 0);
    int cell_pixels = 0;
    // The cursor stood on the first cell when the text was drawn. Any bar pixel saved or put back
    // at the wrong moment would leave a 12, or a stale background, within these two cells. All 128
    // pixels must have the text or the background colour.
    for (int y = 43; y <= 50; ++y)
        for (int x = 100; x < 116; ++x)
            cell_pixels += framebuffer_at(x, y) == 7 || framebuffer_at(x, y) == 1;
    EXPECT_EQ(cell_pixels, 16 * 8);
}

// ---- text ----

// The cell of glyph `c` at lower-left (x, y), scale sw x sh: colour `fg` where set,
// `bg` where clear (or `beneath` when transparent).
int glyph_mismatches(uint8_t c, int x, int y, int sw, int sh, uint8_t fg, int bg,
                     const std::vector<uint8_t>& beneath)
{
    int bad = 0;
    for (int gy = 0; gy < 8 * sh; ++gy)
        for (int gx = 0; gx < 8 * sw; ++gx) {
            // The position names the cell's bottom row, so the top row is y - 8 * sh + 1. With y =
            // 182 and scale 1, that is rows 175 to 182.
            int px = x + gx, py = y - 8 * sh + 1 + gy;
            if (px < 0 || px >= framebuffer.width || py < 0 || py >= framebuffer.height)
                continue;
            // The highest bit is the leftmost pixel. Dividing by the scale repeats each font pixel
            // sw times across and sh times down.
            bool set = font8x8[c][gy / sh] & (0x80 >> (gx / sw));
            // bg is an int so that -1 can mean transparent; in that case the pixel must still be
            // the one in `beneath`, which has to be a snapshot of a screen of the same size.
            uint8_t want = set       ? fg
                           : bg >= 0 ? static_cast<uint8_t>(bg)
                                     : beneath[py * framebuffer.width + px];
            bad += framebuffer_at(px, py) != want;
        }
    return bad;
}

TEST(KitFont, HasThePrintableCharacters)
{
    // The glyph's rows are merged into one value, so a character passes if it has at least one
    // pixel anywhere. Only the space is required to be blank.
    for (int c = '!'; c <= '~'; ++c) {
        int bits = 0;
        for (int r = 0; r < 8; ++r)
            bits |= font8x8[c][r];
        EXPECT_NE(bits, 0) << char(c);
    }
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(font8x8[' '][r], 0);
}

TEST_F(Kit, TextCellHasItsLowerLeftPixelAtTheTextPosition)
{
    paint_noise();
    const auto background = screen();
    // The last argument, 1, paints the background of the cell too; with 0 the clear pixels are
    // left alone.
    set_text_style(1, 1, 0, 1);
    set_text_color(6, 1);
    move_text_to(16, 182);
    draw_text("FE");
    EXPECT_EQ(glyph_mismatches('F', 16, 182, 1, 1, 6, 1, background), 0);
    EXPECT_EQ(glyph_mismatches('E', 24, 182, 1, 1, 6, 1, background), 0);
    // Nothing outside columns 16..31, rows 175..182.
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            if (!(x >= 16 && x <= 31 && y >= 175 && y <= 182))
                bad += framebuffer_at(x, y) != background[y * 640 + x];
    EXPECT_EQ(bad, 0);
    // The text position has advanced past both cells.
    draw_text("Q");
    EXPECT_EQ(glyph_mismatches('Q', 32, 182, 1, 1, 6, 1, background), 0);
}

TEST_F(Kit, TransparentAndScaledText)
{
    paint_noise();
    const auto background = screen();
    set_text_style(1, 1, 0, 0);
    set_text_color(15, 2);
    move_text_to(40, 40);
    draw_text("g");
    EXPECT_EQ(glyph_mismatches('g', 40, 40, 1, 1, 15, -1, background), 0);
    // Height comes before width: each font pixel becomes 3 rows high and 2 columns wide. A cell is
    // then 16 wide, so the second character starts at 100 + 16 = 116.
    set_text_style(3, 2, 0, 1);
    move_text_to(100, 100);
    draw_text("Mw");
    EXPECT_EQ(glyph_mismatches('M', 100, 100, 2, 3, 15, 2, background), 0);
    EXPECT_EQ(glyph_mismatches('w', 116, 100, 2, 3, 15, 2, background), 0);
    EXPECT_EQ(take_error().error, KIT_OK);
    // Each set breaks one argument only: height 0, width 9, a nonzero third value, and a
    // background flag other than 0 or 1.
    for (auto s : {std::array<int16_t, 4>{0, 1, 0, 1}, {1, 9, 0, 1}, {1, 1, 1, 1}, {1, 1, 0, 2}}) {
        set_text_style(s[0], s[1], s[2], s[3]);
        EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    }
}

TEST_F(Kit, TextIsClippedAtEveryEdge)
{
    paint_noise();
    const auto background = screen();
    set_text_color(14, 0);
    // The first four cross one edge each; at (-4, 100), for instance, only the right half of the
    // cell is visible. The last two are wholly off the screen, where glyph_mismatches has nothing
    // to compare and the call merely has to get through.
    const struct {
        int16_t x, y;
    } spots[] = {{-4, 100}, {636, 100}, {300, 3}, {300, 203}, {-32768, 32767}, {32767, -32768}};
    for (auto s : spots) {
        move_text_to(s.x, s.y);
        draw_text("W");
        EXPECT_EQ(glyph_mismatches('W', s.x, s.y, 1, 1, 14, 0, background), 0) << s.x << "," << s.y;
    }
    // A long string runs off the right edge and the position saturates.
    std::string long_text(KIT_MAX_TEXT + 10, 'x');
    // At width 8 a character takes 64 pixels, so ten of them fill the 640-pixel row and the rest
    // are drawn beyond it.
    set_text_style(1, 8, 0, 1);
    move_text_to(0, 150);
    draw_text(long_text.c_str());
    move_text_by(0, 0);
    EXPECT_EQ(take_error().error, KIT_OK);
}

// ---- saved rectangles ----

int32_t window_size(int w, int h)
{
    // Bytes for a w x h rectangle, 8 for each started group of 16 columns and 6 for the header. It
    // is never less than the kit's own need of (w + 1) / 2 bytes a row: for 91 x 41 it gives 1974
    // against 1892.
    return 8 * h * (w / 16 + 1) + 6;
}

TEST_F(Kit, SaveAndRestoreRoundTrip)
{
    paint_noise();
    const auto original = screen();
    std::vector<uint8_t> buffer(window_size(91, 41));
    save_screen_rect(100, 50, 10, 10, buffer.data(),
                     static_cast<int32_t>(buffer.size())); // corners swapped
    EXPECT_EQ(take_error().error, KIT_OK);
    set_color(0);
    fill_box(0, 0, 639, 199);
    // The screen was wiped in between, so the picture can only come from the buffer. The place is
    // given by the rectangle's upper-left corner.
    restore_screen_rect(10, 10, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_OK);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x >= 10 && x <= 100 && y >= 10 && y <= 50;
            bad += framebuffer_at(x, y) != (in ? original[y * 640 + x] : 0);
        }
    EXPECT_EQ(bad, 0);
    // Xor twice gives back what was there.
    restore_screen_rect(200, 100, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_XOR);
    EXPECT_NE(screen(), original);
    const auto after_copy = screen();
    restore_screen_rect(200, 100, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_XOR);
    (void)after_copy;
    // The xor target, columns 200 to 290 and rows 100 to 140, doesn't overlap the copy. After the
    // second xor it is blank again, so the same picture as before is expected.
    bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in = x >= 10 && x <= 100 && y >= 10 && y <= 50;
            bad += framebuffer_at(x, y) != (in ? original[y * 640 + x] : 0);
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(Kit, SavedImageFitsTheWindowSizeFormula)
{
    init_graphics(7);
    paint_noise();
    std::vector<uint8_t> buffer;
    // These widths pass several multiples of 16, where the formula steps up by 8 bytes a row, and
    // take in odd ones, where the last byte of a row holds a single pixel.
    for (int w = 1; w <= 70; ++w)
        for (int h : {1, 2, 13, 480}) {
            // Resized for every pair, so the capacity given to the kit is exactly what the formula
            // yields, with no slack.
            buffer.assign(window_size(w, h), 0xAA);
            save_screen_rect(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1),
                             buffer.data(), static_cast<int32_t>(buffer.size()));
            ASSERT_EQ(take_error().error, KIT_OK) << w << " x " << h;
        }
    // A full 640 x 480 screen: the formula gives 157446 bytes and the image needs 153606.
    buffer.assign(window_size(640, 480), 0);
    save_screen_rect(0, 0, 639, 479, buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(take_error().error, KIT_OK);
}

TEST_F(Kit, OffScreenPartsSaveAsZeroAndAreNotRestored)
{
    paint_noise();
    const auto original = screen();
    std::vector<uint8_t> buffer(window_size(30, 20));
    // A 30 x 20 rectangle whose first ten columns and first five rows lie off the screen.
    save_screen_rect(-10, -5, 19, 14, buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(take_error().error, KIT_OK);
    set_color(0);
    fill_box(0, 0, 639, 199);
    restore_screen_rect(100, 100, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_COPY);
    int bad = 0;
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 130; ++x) {
            // Maps a restored pixel back to where it was saved. Column 110 came from screen column
            // 0, and anything to the left of it was off the screen and must read as 0.
            int sx = x - 100 - 10, sy = y - 100 - 5;
            uint8_t want = (sx < 0 || sy < 0) ? 0 : original[sy * 640 + sx];
            bad += framebuffer_at(x, y) != want;
        }
    EXPECT_EQ(bad, 0);
    // Restored partly beyond the bottom-right corner: only the visible part lands.
    fill_box(0, 0, 639, 199);
    // From this corner only 15 of the 30 columns and 10 of the 20 rows fit on the screen.
    restore_screen_rect(625, 190, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_OK);
    bad = 0;
    for (int y = 190; y < 200; ++y)
        for (int x = 625; x < 640; ++x) {
            int sx = x - 625 - 10, sy = y - 190 - 5;
            uint8_t want = (sx < 0 || sy < 0) ? 0 : original[sy * 640 + sx];
            bad += framebuffer_at(x, y) != want;
        }
    EXPECT_EQ(bad, 0);
    // Restoring wholly off the screen is accepted without an error. At 32767 the far corner passes
    // the int16 range, so it must not wrap around to a visible place.
    restore_screen_rect(-32768, -32768, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_COPY);
    restore_screen_rect(32767, 32767, buffer.data(), static_cast<int32_t>(buffer.size()),
                        KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_OK);
}

TEST_F(Kit, TooSmallBuffersAreRefusedAndNothingIsWritten)
{
    paint_noise();
    const auto original = screen();
    // The exact need of this layout: 6 bytes of header and ceil(W / 2) a row.
    const int32_t need = 6 + 21 * ((33 + 1) / 2);
    // The 16 bytes past the need serve as a guard, and the filler makes any write visible.
    std::vector<uint8_t> buffer(need + 16, 0x5A);
    // 33 columns take 17 bytes a row, so 21 rows and the header need 363 bytes; the capacity given
    // is one short.
    save_screen_rect(0, 0, 32, 20, buffer.data(), need - 1);
    KitError e = take_error();
    EXPECT_EQ(e.function, KIT_SAVE_SCREEN_RECT);
    EXPECT_EQ(e.error, KIT_ERR_BUFFER_TOO_SMALL);
    // The size has to be checked before the header is written; a refused save may not leave half
    // an image behind.
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0x5A);
    save_screen_rect(0, 0, 32, 20, buffer.data(), need);
    EXPECT_EQ(take_error().error, KIT_OK);
    // With the capacity exactly right, the save must stop at the last byte it was given.
    EXPECT_EQ(buffer[need], 0x5A);

    set_color(0);
    fill_box(0, 0, 639, 199);
    const auto blank = screen();
    restore_screen_rect(0, 0, buffer.data(), need - 1, KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_ERR_BUFFER_TOO_SMALL);
    // 0 and 5 can't even hold the 6-byte header, so the capacity must be checked before the header
    // is read. A negative capacity must not turn into a huge unsigned one.
    for (int32_t cap : {0, 5, -1}) {
        restore_screen_rect(0, 0, buffer.data(), cap, KIT_RESTORE_COPY);
        EXPECT_EQ(take_error().error, KIT_ERR_BUFFER_TOO_SMALL);
    }
    // 3 and 0 are not restore modes. The buffer and its capacity are valid here, so only the mode
    // can be refused.
    restore_screen_rect(0, 0, buffer.data(), need, 3);
    EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    restore_screen_rect(0, 0, buffer.data(), need, 0);
    EXPECT_EQ(take_error().error, KIT_ERR_BAD_ARGUMENT);
    // A header claiming a rectangle larger than its buffer.
    std::vector<uint8_t> forged(64, 0);
    // All four size bytes are 0xFF, while the two after them are as in the header used earlier, so
    // the refusal must come from comparing the claimed size with the 64 bytes given.
    forged[0] = 0xFF;
    forged[1] = 0xFF;
    forged[2] = 0xFF;
    forged[3] = 0xFF;
    forged[4] = 0x31;
    forged[5] = 0x4B;
    restore_screen_rect(0, 0, forged.data(), 64, KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_ERR_BUFFER_TOO_SMALL);
    // None of the refused restores may have painted anything.
    EXPECT_EQ(screen(), blank);
    // The whole int16 plane does not fit any buffer.
    save_screen_rect(-32768, -32768, 32767, 32767, buffer.data(),
                     static_cast<int32_t>(buffer.size()));
    // 65536 rows of 32768 bytes make 2147483648, one more than an int32_t can hold even before the
    // header. The need must be computed in a wider type, or it could wrap and seem to fit.
    EXPECT_EQ(take_error().error, KIT_ERR_BUFFER_TOO_SMALL);
    // The buffer still holds the good image from before, which shows that the refused save of the
    // whole plane left it alone.
    restore_screen_rect(0, 0, buffer.data(), need, KIT_RESTORE_COPY);
    EXPECT_EQ(take_error().error, KIT_OK);
    int bad = 0;
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 32; ++x)
            bad += framebuffer_at(x, y) != original[y * 640 + x];
    EXPECT_EQ(bad, 0);
}

} // namespace
