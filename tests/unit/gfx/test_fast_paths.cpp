// Tests of the paths that do many pixels or patterns at a time, each against a plain
// pixel-by-pixel (or pattern-by-pattern) model over many random and edge cases: the
// kit's tiled fills, glyphs at natural size and saved rectangles, the fill display's
// pattern expansion, and the library store's insert and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "app/fill_display.h"
#include "app/library_store.h"
#include "app/run_state.h"
#include "gfx/font8x8.h"
#include "gfx/kit.h"
#include "gfx/kit_pack.h"
#include "gfx/kit_text.h"
#include "gfx/kit_tile.h"
#include "machine/framebuffer.h"
#include "machine/heap.h"
#include "tests/unit/screen_helpers.h"
#include "ui/window_stack.h"

namespace {

using Screen = std::vector<uint8_t>;

// Random colours over the whole screen: a window, at a random place, of noise made once
// (hundreds of cases paint the screen afresh).
void paint_noise(std::mt19937& rng)
{
    static std::vector<uint8_t> noise;
    const size_t size = size_t(framebuffer.width) * size_t(framebuffer.height);
    if (noise.empty()) {
        std::mt19937 make(7);
        noise.resize(2 * sizeof framebuffer.pixels);
        for (uint8_t& p : noise)
            p = uint8_t(make() & 15);
    }
    std::memcpy(framebuffer.pixels, noise.data() + rng() % (noise.size() - size), size);
}

class FastPaths : public testing::Test {
protected:
    void SetUp() override
    {
        set_device(VGA_DEV_PATH);
        init_graphics(5); // 640 x 200
        int16_t function = 0, error = 0;
        inquire_error(function, error);
        ASSERT_EQ(error, KIT_OK);
    }
    std::mt19937 rng{20240611};
    int random(int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); }
};

// Where the model and the screen differ, as a count (0 when they agree).
int differences(const Screen& model)
{
    int bad = 0;
    for (size_t i = 0; i < model.size(); ++i)
        bad += framebuffer.pixels[i] != model[i];
    return bad;
}

// ---- tiled fills ----

void model_fill(Screen& s, const PatternGrid& g, int x1, int y1, int x2, int y2)
{
    for (int y = std::max(std::min(y1, y2), 0);
         y <= std::min(std::max(y1, y2), framebuffer.height - 1); ++y)
        for (int x = std::max(std::min(x1, x2), 0);
             x <= std::min(std::max(x1, x2), framebuffer.width - 1); ++x)
            s[size_t(y) * framebuffer.width + x] =
                uint8_t(g.cells[(y % g.height) * g.width + x % g.width] & 15);
}

TEST_F(FastPaths, PatternFillsOfEveryWidthAndPhaseMatchTheModel)
{
    PatternGrid grid{};
    // Widths about each store width (16, 32 and 64 pixels) and beyond, at every phase
    // of a 16-wide grid; then grids of every size on random boxes, partly off screen.
    // Every store width the processor has, each in turn.
    std::vector<std::array<int, 6>> boxes; // store width, grid width, height, x1, width, y1
    for (int stores : {64, 32, 16})
        for (int n : {1, 15, 16, 17, 31, 32, 33, 36, 48, 51, 63, 64, 65, 100, 127, 128, 129, 640})
            for (int phase = 0; phase < 16; ++phase)
                boxes.push_back({stores, 16, random(1, 16), 16 + phase, n, random(-5, 190)});
    for (int round = 0; round < 300; ++round)
        boxes.push_back(
            {64, random(1, 16), random(1, 16), random(-80, 660), random(1, 120), random(-20, 210)});
    for (const auto& b : boxes) {
        limit_tile_stores(b[0]);
        grid.width = int16_t(b[1]);
        grid.height = int16_t(b[2]);
        for (auto& cell : grid.cells)
            cell = int16_t(rng()); // any value: the kit takes it & 15
        define_fill_pattern(6, grid);
        select_fill_pattern(6);
        paint_noise(rng);
        Screen model = screen();
        const int x2 = b[3] + b[4] - 1, y2 = b[5] + random(0, 50);
        model_fill(model, grid, b[3], b[5], x2, y2);
        fill_box(int16_t(b[3]), int16_t(b[5]), int16_t(x2), int16_t(y2));
        ASSERT_EQ(differences(model), 0)
            << b[1] << "x" << b[2] << " grid, box at " << b[3] << "," << b[5] << " " << b[4]
            << " wide to y " << y2 << ", stores of up to " << b[0] << " bytes";
    }
    limit_tile_stores(64);
}

// A pattern of two colours given as bits fills as the grid of those colours does, at
// every width about each store width, every phase, partly off screen, each store width.
TEST_F(FastPaths, PatternBitsFillAsTheirExpandedGrid)
{
    std::vector<std::array<int, 5>> boxes; // store width, x1, width, y1, height
    for (int stores : {64, 32, 16})
        for (int n : {1, 7, 15, 16, 17, 31, 32, 33, 35, 50, 51, 63, 64, 65, 100, 128, 129, 640})
            for (int phase = 0; phase < 16; ++phase)
                boxes.push_back({stores, 16 + phase, n, random(-5, 190), random(1, 40)});
    for (int round = 0; round < 300; ++round)
        boxes.push_back({64, random(-80, 660), random(1, 120), random(-20, 210), random(1, 50)});
    PatternGrid grid{16, 16, {}};
    for (const auto& b : boxes) {
        limit_tile_stores(b[0]);
        uint8_t bits[32];
        for (uint8_t& byte : bits)
            byte = uint8_t(rng());
        const int16_t set = int16_t(rng()), clear = int16_t(rng()); // taken & 15
        for (int i = 0; i < 256; ++i)
            grid.cells[i] = bits[i / 8] & (0x80 >> (i % 8)) ? set : clear;
        paint_noise(rng);
        Screen model = screen();
        const int x2 = b[1] + b[2] - 1, y2 = b[3] + b[4] - 1;
        model_fill(model, grid, b[1], b[3], x2, y2);
        select_fill_pattern(KIT_SOLID_FILL);
        fill_box_bits(int16_t(b[1]), int16_t(b[3]), int16_t(x2), int16_t(y2), bits, set, clear);
        ASSERT_EQ(differences(model), 0)
            << "box at " << b[1] << "," << b[3] << " " << b[2] << " wide, " << b[4]
            << " high, stores of up to " << b[0] << " bytes";
    }
    limit_tile_stores(64);
}

// A row of swatches in one call makes the pixels, the changed area and the error of the
// same boxes filled one by one: boxes across every edge and wholly off the screen,
// reversed corners, wider than one masked store, one without bits, more than one batch.
TEST_F(FastPaths, SwatchesInOneCallAreTheBoxesFilledOneByOne)
{
    std::vector<std::array<uint8_t, 32>> patterns(150);
    for (auto& p : patterns)
        for (uint8_t& byte : p)
            byte = uint8_t(rng());
    for (int round = 0; round < 120; ++round) {
        limit_tile_stores(round % 3 == 0 ? 16 : 64);
        const int count = round < 3 ? round : random(1, 150);
        std::vector<BitsBox> boxes(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int x1 = random(-90, 700), y1 = random(-50, 240);
            const int x2 = x1 + random(-70, 130), y2 = y1 + random(-45, 45);
            const bool no_bits = round % 10 == 9 && i == count / 2;
            boxes[size_t(i)] = {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2),
                                no_bits ? nullptr : patterns[size_t(i)].data()};
        }
        const int16_t set = int16_t(random(0, 40)), clear = int16_t(random(-20, 15));
        int16_t function = 0, error = 0;
        paint_noise(rng);
        const Screen start = screen();
        framebuffer_take_changes();
        for (const BitsBox& b : boxes)
            fill_box_bits(b.x1, b.y1, b.x2, b.y2, b.bits, set, clear);
        const Screen one_by_one = screen();
        const FramebufferRect changed = framebuffer_take_changes();
        inquire_error(function, error);
        const int16_t expected_error = error;
        std::memcpy(framebuffer.pixels, start.data(), start.size());
        fill_boxes_bits(boxes.data(), int16_t(count), set, clear);
        const FramebufferRect together = framebuffer_take_changes();
        inquire_error(function, error);
        ASSERT_EQ(differences(one_by_one), 0) << count << " boxes, round " << round;
        EXPECT_EQ(error, expected_error) << count << " boxes";
        EXPECT_EQ(together.x1, changed.x1);
        EXPECT_EQ(together.y1, changed.y1);
        EXPECT_EQ(together.x2, changed.x2);
        EXPECT_EQ(together.y2, changed.y2) << count << " boxes";
    }
    limit_tile_stores(64);
}

// Solid fills of every width about each store width, and the whole screen at once.
TEST_F(FastPaths, SolidFillsOfEveryWidthMatchTheModel)
{
    for (int stores : {64, 32, 16})
        for (int n : {1, 15, 16, 31, 32, 33, 63, 64, 65, 127, 129, 639, 640}) {
            limit_tile_stores(stores);
            paint_noise(rng);
            Screen model = screen();
            const int x1 = 640 - n - random(0, 640 - n), y1 = random(0, 150), y2 = y1 + 49;
            const int16_t colour = int16_t(random(0, 15));
            for (int y = y1; y <= y2; ++y)
                std::memset(&model[size_t(y) * 640 + x1], colour, size_t(n));
            set_color(colour);
            select_fill_pattern(KIT_SOLID_FILL);
            fill_box(int16_t(x1), int16_t(y1), int16_t(x1 + n - 1), int16_t(y2));
            ASSERT_EQ(differences(model), 0)
                << n << " wide at " << x1 << ", stores of up to " << stores << " bytes";
        }
    limit_tile_stores(64);
}

// A run replaced only when every byte holds the value: runs of every length about each
// store width, the odd byte anywhere (first, last, either side of a vector's edge) or
// nowhere; a refused run is left as it was, and nothing outside a run is touched.
TEST_F(FastPaths, RunsAreReplacedOnlyWhenWhollyOfTheValue)
{
    for (int stores : {64, 32, 16})
        for (int n : {1, 7, 8, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 640}) {
            limit_tile_stores(stores);
            std::vector<int> odd = {-1, 0, n - 1, n / 2};
            for (int edge : {31, 32, 63, 64, 65, 127, 128, 129, 191, 192, 256, 575, 576})
                if (edge < n)
                    odd.push_back(edge);
            for (int at : odd) {
                std::vector<uint8_t> buffer(size_t(n) + 2, 0xEE);
                uint8_t* run = buffer.data() + 1;
                std::memset(run, 4, size_t(n));
                if (at >= 0)
                    run[at] = 5;
                std::vector<uint8_t> want = buffer;
                if (at < 0)
                    std::memset(want.data() + 1, 9, size_t(n));
                EXPECT_EQ(replace_run_if_all(run, size_t(n), 4, 9), at < 0);
                ASSERT_EQ(buffer, want) << n << " bytes, the odd one at " << at
                                        << ", stores of up to " << stores << " bytes";
            }
        }
    limit_tile_stores(64);
}

// ---- glyphs ----

void model_text(Screen& s, const char* text, int x, int y, uint8_t fg, uint8_t bg, bool opaque)
{
    for (int i = 0; text[i] != '\0'; ++i, x += 8)
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                const int sx = x + gx, sy = y - 7 + gy;
                if (sx < 0 || sx >= framebuffer.width || sy < 0 || sy >= framebuffer.height)
                    continue;
                const bool set = font8x8[uint8_t(text[i])][gy] & (0x80 >> gx);
                if (set || opaque)
                    s[size_t(sy) * framebuffer.width + sx] = set ? fg : bg;
            }
}

TEST_F(FastPaths, TextAtNaturalSizeMatchesTheModelAtEveryEdge)
{
    for (int round = 0; round < 800; ++round) {
        // With the processor's vectors and without them.
        const bool vectors = round / 20 % 2 == 0; // blocks of rounds: every placement both ways
        use_text_vectors(vectors);
        // Up to 20 characters: runs of glyphs are drawn eight at a time.
        char text[21] = {};
        for (int i = random(1, 20) - 1; i >= 0; --i)
            text[i] = char(random(1, 255));
        const bool opaque = round % 3 != 0;
        const uint8_t fg = uint8_t(random(0, 15)), bg = uint8_t(random(0, 15));
        // Near the edges most of the time: that is where a cell is drawn in part.
        const int x =
            round % 2 ? random(-20, 660) : (round % 4 == 0 ? random(-9, 1) : random(630, 641));
        const int y =
            round % 5 == 0 ? random(-2, 9) : (round % 5 == 1 ? random(195, 207) : random(-10, 210));
        paint_noise(rng);
        Screen model = screen();
        model_text(model, text, x, y, fg, bg, opaque);
        set_text_style(1, 1, 0, opaque ? 1 : 0);
        set_text_color(fg, bg);
        move_text_to(int16_t(x), int16_t(y));
        draw_text(text);
        ASSERT_EQ(differences(model), 0)
            << "text at " << x << "," << y << (opaque ? " opaque" : " transparent")
            << (vectors ? "" : ", without vectors");
    }
    use_text_vectors(true);
}

// ---- saved rectangles ----

// The saved image as the kit lays it out: a 6-byte header, then ceil(w / 2) bytes a
// row, two pixels a byte with the left one high, off-screen pixels 0.
std::vector<uint8_t> model_save(const Screen& s, int l, int t, int w, int h)
{
    std::vector<uint8_t> image = {
        uint8_t(w - 1), uint8_t((w - 1) >> 8), uint8_t(h - 1), uint8_t((h - 1) >> 8), 0x31, 0x4B};
    const int row_bytes = (w + 1) / 2;
    image.resize(6 + size_t(row_bytes) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = l + x, sy = t + y;
            if (sx < 0 || sx >= framebuffer.width || sy < 0 || sy >= framebuffer.height)
                continue;
            const uint8_t p = s[size_t(sy) * framebuffer.width + sx] & 15;
            image[6 + size_t(y) * row_bytes + x / 2] |= uint8_t(x % 2 ? p : p << 4);
        }
    return image;
}

void model_restore(Screen& s, const std::vector<uint8_t>& image, int l, int t, bool xor_mode)
{
    const int w = (image[0] | image[1] << 8) + 1, h = (image[2] | image[3] << 8) + 1,
              row_bytes = (w + 1) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = l + x, sy = t + y;
            if (sx < 0 || sx >= framebuffer.width || sy < 0 || sy >= framebuffer.height)
                continue;
            const uint8_t byte = image[6 + size_t(y) * row_bytes + x / 2];
            const uint8_t p = uint8_t(x % 2 ? byte & 15 : byte >> 4);
            uint8_t& pixel = s[size_t(sy) * framebuffer.width + sx];
            pixel = xor_mode ? uint8_t(pixel ^ p) : p;
        }
}

TEST_F(FastPaths, SavedRectanglesMatchTheModelByteForByte)
{
    std::vector<std::array<int, 5>> rects; // x, y, width, height, widest vectors
    // Every width about the 16-, 32- and 64-pair steps and twice the last, on screen,
    // with each width of vectors; then random ones, many reaching off an edge.
    for (int vectors : {64, 32, 16})
        for (int w = 1; w <= 270; ++w)
            rects.push_back({random(0, 640 - w), random(0, 150), w, random(1, 40), vectors});
    for (int round = 0; round < 300; ++round)
        rects.push_back({random(-150, 660), random(-30, 210), random(1, 300), random(1, 60), 64});
    for (const auto& r : rects) {
        limit_pack_vectors(r[4]);
        paint_noise(rng);
        // Values above 15 too: a saved pixel keeps only its colour number.
        for (int i = 0; i < 50; ++i)
            framebuffer.pixels[rng() % (640 * 200)] = uint8_t(rng());
        const Screen before = screen();
        const std::vector<uint8_t> want = model_save(before, r[0], r[1], r[2], r[3]);
        std::vector<uint8_t> image(want.size() + 16, 0xA5);
        save_screen_rect(int16_t(r[0]), int16_t(r[1]), int16_t(r[0] + r[2] - 1),
                         int16_t(r[1] + r[3] - 1), image.data(), int32_t(image.size()));
        ASSERT_TRUE(std::equal(want.begin(), want.end(), image.begin()))
            << r[2] << " x " << r[3] << " at " << r[0] << "," << r[1] << ", vectors of up to "
            << r[4] << " bytes";
        for (size_t i = want.size(); i < image.size(); ++i)
            ASSERT_EQ(image[i], 0xA5) << "written past the image";
        ASSERT_EQ(screen(), before);

        // Put back elsewhere, replacing and then by exclusive or, from random image bytes.
        for (size_t i = 6; i < want.size(); ++i)
            image[i] = uint8_t(rng());
        image.resize(want.size());
        const int x = random(-40, 640), y = random(-20, 200);
        for (int16_t mode : {KIT_RESTORE_COPY, KIT_RESTORE_XOR}) {
            Screen model = screen();
            model_restore(model, image, x, y, mode == KIT_RESTORE_XOR);
            restore_screen_rect(int16_t(x), int16_t(y), image.data(), int32_t(image.size()), mode);
            ASSERT_EQ(differences(model), 0)
                << r[2] << " x " << r[3] << " restored at " << x << "," << y << " mode " << mode
                << ", vectors of up to " << r[4] << " bytes";
        }
    }
    limit_pack_vectors(64);
}

// A window's image block is not zeroed whole: one the kit could not save into must
// still restore nothing, even where an earlier window's image lay in the same memory.
TEST_F(FastPaths, WindowOpenedOutOfGraphicsRestoresNothing)
{
    paint_noise(rng);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 0), 1);
    close_window(0);
    close_graphics();
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 29, 2, 0), 1);
    init_graphics(5);
    paint_noise(rng);
    const Screen before = screen();
    close_window(0);
    EXPECT_EQ(screen(), before);
    int16_t function = 0, error = 0;
    inquire_error(function, error);
    EXPECT_EQ(function, KIT_RESTORE_SCREEN_RECT);
    EXPECT_EQ(error, KIT_ERR_BAD_ARGUMENT);
}

// ---- pattern expansion ----

TEST(FastPathsPatterns, ExpandPatternMatchesTheBitMapping)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        FillPattern p;
        for (auto& b : p.bytes)
            b = uint8_t(round < 2 ? 0xFF * round : rng());
        const int16_t set = int16_t(rng()),
                      clear = int16_t(round % 4 ? rng() : set); // equal values too
        expand_pattern(p, set, clear);
        ASSERT_EQ(pattern_grid.width, 16);
        ASSERT_EQ(pattern_grid.height, 16);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                const bool bit = (p.bytes[2 * r + c / 8] >> (7 - c % 8)) & 1;
                ASSERT_EQ(pattern_grid.cells[16 * r + c], bit ? set : clear)
                    << "row " << r << " column " << c;
            }
    }
}

// ---- library insert and delete ----

FillPattern numbered(int n)
{
    FillPattern p;
    std::memset(p.bytes, n, sizeof p.bytes);
    p.bytes[31] = uint8_t(n >> 8);
    return p;
}

void make_library(int count)
{
    fill_library.count = int16_t(count);
    fill_library.patterns = count ? heap_new<FillPattern>(size_t(count)) : nullptr;
    for (int i = 0; i < count; ++i)
        fill_library.patterns[i] = numbered(i + 1);
}

bool library_is(const std::vector<int>& numbers)
{
    if (fill_library.count != int16_t(numbers.size()))
        return false;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const FillPattern want = numbers[i] ? numbered(numbers[i]) : FillPattern{};
        if (std::memcmp(&fill_library.patterns[i], &want, sizeof want) != 0)
            return false;
    }
    return true;
}

TEST(FastPathsLibrary, InsertAndDeleteAtEveryPlace)
{
    for (int count = 0; count <= 6; ++count) {
        for (int k = 0; k <= count; ++k) {
            make_library(count);
            int16_t index = int16_t(k);
            ASSERT_TRUE(insert_pattern(index));
            std::vector<int> want;
            for (int i = 1; i <= count; ++i) {
                want.push_back(i);
                if (i == k)
                    want.push_back(0);
            }
            if (k == 0)
                want.insert(want.begin(), 0);
            EXPECT_EQ(index, k + 1);
            EXPECT_TRUE(library_is(want)) << "insert after " << k << " of " << count;
        }
        for (int k = 1; k <= count; ++k)
            for (bool memory : {true, false}) {
                make_library(count);
                int16_t index = int16_t(k);
                if (!memory)
                    heap_fail_at(1); // the smaller block: the larger one is kept
                delete_pattern(index);
                heap_fault_clear();
                std::vector<int> want;
                for (int i = 1; i <= count; ++i)
                    if (i != k)
                        want.push_back(i);
                EXPECT_EQ(index, k < count ? k : k - 1);
                EXPECT_TRUE(library_is(want))
                    << "delete " << k << " of " << count << (memory ? "" : " without memory");
            }
    }
    make_library(0);
}

} // namespace
