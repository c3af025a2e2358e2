// End to end: the main screen as screenshots show it: the menu window, the Current
// Fills panel, the library block by block, and the marker following the current
// pattern across rows and blocks.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

// Every pixel of the rectangle shows the pattern tiled from the screen origin:
// set pixels in colour 7, clear ones in 0.
bool shows_pattern(const Screen& s, int x1, int y1, int x2, int y2, const Bytes& p)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const int r = y % 16, c = x % 16;
            const bool set = (p[size_t(2 * r + c / 8)] >> (7 - c % 8)) & 1;
            if (s.at(x, y) != (set ? 7 : 0))
                return false;
        }
    return true;
}

int slot_x(int s)
{
    return 10 + 62 * (s % 10);
}
int slot_y(int s)
{
    return s < 10 ? 70 : 120;
}

bool slot_shows(const Screen& s, int slot, const Bytes& p)
{
    return shows_pattern(s, slot_x(slot), slot_y(slot), slot_x(slot) + 50, slot_y(slot) + 40, p);
}

bool slot_blank(const Screen& s, int slot)
{
    return area_is(s, slot_x(slot), slot_y(slot), slot_x(slot) + 50, slot_y(slot) + 40, 0);
}

// The marker frame around the slot of 1-based index i.
bool marker_at(const Screen& s, int index)
{
    const int x1 = 8 + 62 * ((index - 1) % 10);
    const int y1 = ((index - 1) / 10) % 2 == 0 ? 68 : 118;
    return outline_is(s, x1, y1, x1 + 54, y1 + 44, 9);
}

// The pixels of the first `cells` character cells of the library heading.
std::vector<uint8_t> heading_pixels(const Screen& s, int cells)
{
    std::vector<uint8_t> h;
    for (int y = 58; y <= 65; ++y)
        for (int x = 10; x < 10 + cells * 8; ++x)
            h.push_back(s.at(x, y));
    return h;
}

int count_colour(const Screen& s, int x1, int y1, int x2, int y2, uint8_t c)
{
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            n += s.at(x, y) == c;
    return n;
}

class MainScreen : public testing::Test {
protected:
    Install in;
    void SetUp() override { in = make_install(); }
    void TearDown() override { remove_install(in); }

    // Runs the keys, taking a shot after each group; returns the shots.
    std::vector<Screen> shots(const std::vector<std::string>& groups)
    {
        std::string script;
        for (size_t i = 0; i < groups.size(); ++i)
            script += groups[i] + "shot " + in.root + "/shot" + std::to_string(i) + ".png\n";
        script += "q\n";
        const RunResult r = run_filledit(in, script);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Screen> result;
        for (size_t i = 0; i < groups.size(); ++i)
            result.push_back(read_screen(in.root + "/shot" + std::to_string(i) + ".png"));
        return result;
    }
};

TEST_F(MainScreen, FirstScreen)
{
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(21));
    const Screen s = shots({""})[0];
    ASSERT_EQ(s.width, 640);
    ASSERT_EQ(s.height, 200);
    // The menu window, 29 columns by 2 rows, 5 pixels above the bottom, active frame.
    EXPECT_TRUE(outline_is(s, 8, 172, 252, 194, 15));
    EXPECT_EQ(s.at(9, 173), 1);
    EXPECT_EQ(s.at(251, 193), 1);
    EXPECT_EQ(s.at(7, 180), 0);
    // "FILL EDITOR" in brown, "Add Delete Modify" and "Copy Res Quit" in cyan.
    EXPECT_GT(count_colour(s, 16, 175, 16 + 11 * 8 - 1, 182, 6), 20);
    EXPECT_GT(count_colour(s, 112, 175, 112 + 17 * 8 - 1, 182, 3), 20);
    EXPECT_GT(count_colour(s, 112, 185, 112 + 13 * 8 - 1, 192, 3), 20);
    // The "Please wait..." window is gone without a trace: the band above the menu is black.
    EXPECT_TRUE(area_is(s, 0, 163, 639, 171, 0));
    // The Current Fills panel.
    const Bytes course = course_bytes(736);
    for (int i = 0; i < 15; ++i) {
        const Bytes fill(course.begin() + 256 + 32 * i, course.begin() + 288 + 32 * i);
        EXPECT_TRUE(shows_pattern(s, 10 + 41 * i, 20, 45 + 41 * i, 40, fill)) << "fill " << i;
    }
    EXPECT_GT(count_colour(s, 10, 8, 10 + 13 * 8 - 1, 15, 3), 20) << "heading Current Fills";
    // The first block of the library, and the marker on pattern 1.
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_TRUE(slot_shows(s, slot, pattern_bytes(slot + 1))) << "slot " << slot;
    EXPECT_TRUE(marker_at(s, 1));
    EXPECT_EQ(count_colour(s, 0, 0, 639, 170, 9), 2 * 55 + 2 * 43);
}

TEST_F(MainScreen, MarkerMovesAlongRowsAndBlocks)
{
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(21));
    const auto s = shots({
        "Right\nRight\nRight\nRight\nRight\nRight\nRight\nRight\nRight\n", // 10
        "Right\n",                                                         // 11: next row
        "Down\n",                                                          // 21: block 2
        "Left\n",                                                          // 20: block 1 again
        "PgUp\nPgUp\nPgUp\n", // 20 -> 10 -> nothing more below 10
    });
    EXPECT_TRUE(marker_at(s[0], 10));
    EXPECT_TRUE(outline_is(s[0], 566, 68, 620, 112, 9));

    EXPECT_TRUE(outline_is(s[1], 8, 118, 62, 162, 9));
    EXPECT_TRUE(outline_is(s[1], 566, 68, 620, 112, 0)) << "old frame erased";

    EXPECT_TRUE(outline_is(s[2], 8, 68, 62, 112, 9));
    EXPECT_TRUE(slot_shows(s[2], 0, pattern_bytes(21)));
    for (int slot = 1; slot < 20; ++slot)
        EXPECT_TRUE(slot_blank(s[2], slot)) << "slot " << slot;

    EXPECT_TRUE(outline_is(s[3], 566, 118, 620, 162, 9));
    EXPECT_TRUE(slot_shows(s[3], 19, pattern_bytes(20)));
    EXPECT_TRUE(slot_shows(s[3], 0, pattern_bytes(1)));
    EXPECT_FALSE(s[2].pixels == s[3].pixels);

    EXPECT_TRUE(marker_at(s[4], 10)); // PgUp from 20 steps 10, then nothing
}

TEST_F(MainScreen, HeadingCountsBlocks)
{
    // The heading region of "Block 2 of 2" looks the same whether block 2 holds one
    // pattern or twenty, and differs from "Block 1 of 2".
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(21));
    const auto a = shots({"", "PgDn\n"});
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(40));
    const auto b = shots({"PgDn\n"});
    auto heading = [](const Screen& s) { return heading_pixels(s, 29); };
    EXPECT_EQ(heading(a[1]), heading(b[0]));
    EXPECT_NE(heading(a[0]), heading(a[1]));
}

TEST_F(MainScreen, HeadingReadsTrueFromHundredBlocksOn)
{
    // A heading drawn after a longer one ("Block 100 of 103" before "Block 99 of 103",
    // "Block 100 of 100" before the deletion that leaves 99 blocks) looks as the same
    // heading does after one of its own length.
    auto heading = [](const Screen& s) { return heading_pixels(s, 34); };
    auto pgdn = [](int n) {
        std::string keys;
        for (int i = 0; i < n; ++i)
            keys += "PgDn\n";
        return keys;
    };
    struct Case {
        int patterns;
        std::string reference, keys; // the same heading after one as long, and after a longer
        int reference_patterns;
    };
    const Case cases[] = {
        {2047, pgdn(98), pgdn(99) + "PgUp\n", 2047}, // block 99 of 103
        {1981, pgdn(98), pgdn(99) + "d\ny\n", 1980}, // block 99 of 99, after a deletion
    };
    for (const Case& c : cases) {
        write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(c.reference_patterns));
        const Screen reference = shots({c.reference})[0];
        write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(c.patterns));
        const Screen after_longer = shots({c.keys})[0];
        EXPECT_EQ(heading(after_longer), heading(reference)) << c.patterns;
        EXPECT_TRUE(area_is(after_longer, 10 + 29 * 8, 58, 10 + 34 * 8, 65, 0)) << c.patterns;
    }
}

TEST_F(MainScreen, MovementKeysKeepWithinTheLibrary)
{
    // 35 patterns: from 30, Down and PgDn do nothing; from 20 PgDn steps 10; from 12, 20.
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(35));
    // The frame tells the slot, the swatch in it tells the block.
    struct Case {
        std::string keys;
        int index;
    };
    const Case cases[] = {
        {"PgDn\n", 21},                                  // 1 + 20
        {"PgDn\nPgDn\n", 31},                            // 21 <= 15: no; 21 <= 25: +10
        {"Down\nDown\nDown\n", 31},                      // 11, 21, 31
        {"Down\nDown\nDown\nDown\n", 31},                // 31 > 25: Down does nothing
        {"PgDn\nPgDn\nPgDn\n", 31},                      // 31: neither step fits
        {"Right\nPgDn\nPgDn\n", 32},                     // 2 -> 22 -> 32
        {"PgDn\nPgDn\nPgUp\n", 11},                      // 31 -> 11
        {"PgDn\nRight\nRight\nRight\nRight\nPgUp\n", 5}, // 25 -> 5
        {"Right\nRight\nRight\nRight\nRight\nRight\nRight\nPgUp\n", 8}, // 8: nothing
        {"Left\nUp\n", 1},
    };
    for (const Case& c : cases) {
        const Screen shot = shots({c.keys})[0];
        EXPECT_TRUE(marker_at(shot, c.index)) << c.keys;
        const int slot = (c.index - 1) % 20;
        EXPECT_TRUE(slot_shows(shot, slot, pattern_bytes(c.index))) << c.keys;
    }
}

TEST_F(MainScreen, EmptyLibraryShowsBlankSlotsAndNoMarker)
{
    write_bytes(in.work_dir + "/TALVO.FIL", {});
    const auto s = shots({"", "Right\nDown\nPgDn\n"});
    for (const Screen& shot : s) {
        for (int slot = 0; slot < 20; ++slot)
            EXPECT_TRUE(slot_blank(shot, slot)) << "slot " << slot;
        EXPECT_EQ(count_colour(shot, 0, 0, 639, 170, 9), 0);
    }
}

TEST_F(MainScreen, AllClearAndAllSetPatterns)
{
    Bytes lib = {2, 0};
    lib.insert(lib.end(), 32, 0x00);
    lib.insert(lib.end(), 32, 0xFF);
    write_bytes(in.work_dir + "/TALVO.FIL", lib);
    const Screen s = shots({""})[0];
    EXPECT_TRUE(area_is(s, slot_x(0), slot_y(0), slot_x(0) + 50, slot_y(0) + 40, 0));
    EXPECT_TRUE(area_is(s, slot_x(1), slot_y(1), slot_x(1) + 50, slot_y(1) + 40, 7));
    EXPECT_TRUE(slot_blank(s, 2));
}

} // namespace

namespace {

TEST_F(MainScreen, SameLayoutInEveryMode)
{
    // The panels lie at the same pixels in Med, High and Vhi; only the screen's height
    // and with it the menu window's place change.
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(25));
    const auto s = shots({"Right\nDown\n", "r\nRight\nEnter\n", "r\nRight\nEnter\n"});
    ASSERT_EQ(s[0].height, 200);
    ASSERT_EQ(s[1].height, 350);
    ASSERT_EQ(s[2].height, 480);
    auto band = [](const Screen& shot) {
        return std::vector<uint8_t>(shot.pixels.begin(), shot.pixels.begin() + 640 * 166);
    };
    EXPECT_EQ(band(s[1]), band(s[0]));
    EXPECT_EQ(band(s[2]), band(s[0]));
    for (const Screen& shot : s) {
        const int ymax = shot.height - 1;
        EXPECT_TRUE(marker_at(shot, 12)) << shot.height;
        EXPECT_TRUE(area_is(shot, 0, 166, 639, ymax - 28, 0)) << shot.height;
    }
    EXPECT_TRUE(outline_is(s[1], 8, 349 - 27, 156, 349 - 5, 15));
    EXPECT_TRUE(outline_is(s[2], 8, 479 - 27, 156, 479 - 5, 15));
}

} // namespace
