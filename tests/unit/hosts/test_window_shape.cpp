// The window's shape without a window: where the picture goes, how its pixels fall
// (whole multiples, else even spans with at most one blended pixel at each edge),
// the first and the smallest window, the pointer's motion as mickeys, and the
// real-time BIOS clock.
#include "machine/hosts/window_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Mickeys a window pixel, as the old single-rate feed had them: 640 across the picture.
int16_t across_640(int32_t motion, int32_t picture_width, int32_t& remainder)
{
    return window_motion_mickeys(motion, 640, picture_width, remainder);
}

TEST(WindowMouse, MickeysAtTheRateGiven)
{
    int32_t rx = 0;
    EXPECT_EQ(across_640(5, 640, rx), 5);
    EXPECT_EQ(across_640(-7, 640, rx), -7);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(across_640(10, 1280, rx), 5);
    EXPECT_EQ(across_640(1280, 1280, rx), 640);
    EXPECT_EQ(across_640(320, 320, rx), 640);
}

TEST(WindowMouse, SlowMotionAddsUpAndNothingIsLost)
{
    // One window pixel at a time on a 1920-wide picture: a mickey every third
    // pixel, in either direction, and back to where it started.
    int32_t r = 0;
    int total = 0;
    for (int i = 0; i < 30; ++i)
        total += across_640(1, 1920, r);
    EXPECT_EQ(total, 10);
    for (int i = 0; i < 30; ++i)
        total += across_640(-1, 1920, r);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(r, 0);

    // Uneven steps on an odd width: the sum is the whole motion's mickeys, rounded
    // toward zero.
    r = 0;
    total = 0;
    int motion = 0;
    for (int step : {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}) {
        total += across_640(step, 1001, r);
        motion += step;
    }
    EXPECT_EQ(total, motion * 640 / 1001);
}

TEST(WindowMouse, ExtremesAreClampedAndSizesGuarded)
{
    int32_t r = 0;
    EXPECT_EQ(across_640(100000, 640, r), INT16_MAX);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(across_640(-100000, 640, r), INT16_MIN);
    EXPECT_EQ(across_640(3, 0, r), 3); // no picture yet: one for one
    EXPECT_EQ(across_640(3, -5, r), 3);
    r = 5000; // left over from a bigger picture: dropped, not given as a jump
    EXPECT_EQ(across_640(1, 640, r), 1);
    EXPECT_EQ(r, 0);
}

TEST(WindowMouse, ACellTakesAsMuchTravelAsItIsLargeOnScreen)
{
    // The pattern editor's cell is 15 x 7 picture pixels and a step 21 mickeys
    // across, 42 down. In 640 x 200 at 2 x 5 (1280 x 1000) a cell is 30 x 35 window
    // pixels: 30 pixels across and 35 down each give one step, and one pixel less none.
    struct Case {
        int32_t picture_w, picture_h, fb_h;
    };
    for (const Case& c : {Case{1280, 1000, 200}, Case{1920, 1400, 350}, Case{1280, 960, 480},
                          Case{1024, 768, 200}}) {
        // Whole window pixels: the first that reach the cell's (perhaps uneven) size.
        const int32_t cell_w = (CELL_PIXELS_ACROSS * c.picture_w + 639) / 640;
        const int32_t cell_h = (CELL_PIXELS_DOWN * c.picture_h + c.fb_h - 1) / c.fb_h;
        int32_t r = 0;
        const auto across = [&](int32_t px) {
            r = 0;
            return window_motion_mickeys(px, MICKEYS_PER_CELL_ACROSS * 640,
                                         int64_t(CELL_PIXELS_ACROSS) * c.picture_w, r);
        };
        const auto down = [&](int32_t px) {
            r = 0;
            return window_motion_mickeys(px, MICKEYS_PER_CELL_DOWN * c.fb_h,
                                         int64_t(CELL_PIXELS_DOWN) * c.picture_h, r);
        };
        EXPECT_EQ(across(cell_w), MICKEYS_PER_CELL_ACROSS) << c.picture_w;
        EXPECT_LT(across(cell_w - 1), MICKEYS_PER_CELL_ACROSS) << c.picture_w;
        EXPECT_EQ(down(cell_h), MICKEYS_PER_CELL_DOWN) << c.picture_h;
        EXPECT_LT(down(cell_h - 1), MICKEYS_PER_CELL_DOWN) << c.picture_h;
    }
}

TEST(WindowPicture, FourByThreeCentred)
{
    struct Case {
        int32_t w, h;
        WindowRect r;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {800, 1000, {0, 200, 800, 600}},
        {641, 480, {0, 0, 640, 480}},
        {1, 1, {0, 0, 1, 0}},
        {0, 480, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const WindowRect r = window_picture_rect(c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

TEST(WindowClock, TicksOfTheBiosClock)
{
    EXPECT_EQ(window_ticks_at(0), 0u);
    EXPECT_EQ(window_ticks_at(54), 0u);
    EXPECT_EQ(window_ticks_at(55), 1u); // a tick is 54.9 ms
    EXPECT_EQ(window_ticks_at(1000), 18u);
    EXPECT_EQ(window_ticks_at(3600000), 65543u); // an hour
    EXPECT_EQ(window_ticks_at(65536000), 1193182u);
    // Months on, no product overflows.
    EXPECT_EQ(window_ticks_at(200 * uint64_t(86400000)), 314608535u);
}

TEST(WindowClock, TheMillisecondATickIsDue)
{
    // The first millisecond at which the count reaches a tick, and not one before.
    for (const uint64_t tick :
         {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(18), uint64_t(1193181), uint64_t(1193182),
          uint64_t(1193183), uint64_t(314608535), uint64_t(5000000000)}) {
        const uint64_t due = window_tick_due(tick);
        EXPECT_EQ(window_ticks_at(due), uint32_t(tick)) << tick;
        if (due > 0) {
            EXPECT_EQ(window_ticks_at(due - 1), uint32_t(tick - 1)) << tick;
        }
    }
    EXPECT_EQ(window_tick_due(1), 55u);
}

TEST(WindowPicture, WholeMultiplesCloseToFourByThree)
{
    struct Case {
        int32_t w, h, fb_h;
        bool sharp;
        WindowRect r;
        int32_t sx, sy;
    };
    const Case cases[] = {
        {1280, 1000, 200, true, {0, 0, 1280, 1000}, 2, 5}, // 4 % from 4:3
        {1280, 960, 200, true, {0, 0, 1280, 960}, 0, 0},   // 2 x 5 does not fit: exact 4:3
        {1920, 1400, 350, true, {0, 0, 1920, 1400}, 3, 4},
        {1920, 1080, 480, true, {320, 60, 1280, 960}, 2, 2}, // centred
        {1920, 1080, 480, false, {240, 0, 1440, 1080}, 0, 0},
        {1920, 1080, 200, true, {320, 40, 1280, 1000}, 2, 5},
        {1920, 1080, 350, true, {240, 0, 1440, 1080}, 0, 0}, // none: exact
        {1366, 768, 200, true, {171, 0, 1024, 768}, 0, 0},
        {1366, 768, 480, true, {171, 0, 1024, 768}, 0, 0}, // 1 x 1 is too small a part
        {3840, 2160, 200, true, {640, 80, 2560, 2000}, 4, 10},
        {3840, 2160, 480, true, {640, 120, 2560, 1920}, 4, 4},
        {3840, 2160, 350, true, {480, 0, 2880, 2160}, 0, 0}, // 3 x 4 would be a third
        {600, 400, 480, true, {33, 0, 533, 400}, 0, 0},      // smaller than the screen
        {1000, 700, 200, true, {33, 0, 933, 700}, 0, 0},
        {2560, 2000, 400, true, {0, 0, 2560, 2000}, 4, 5}, // the text screen's 640 x 400
    };
    for (const Case& c : cases) {
        const WindowPicture p = window_picture(c.w, c.h, 640, c.fb_h, c.sharp);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                               std::to_string(c.fb_h) + (c.sharp ? " sharp" : " exact");
        EXPECT_EQ(p.rect.x, c.r.x) << at;
        EXPECT_EQ(p.rect.y, c.r.y) << at;
        EXPECT_EQ(p.rect.w, c.r.w) << at;
        EXPECT_EQ(p.rect.h, c.r.h) << at;
        EXPECT_EQ(p.scale_x, c.sx) << at;
        EXPECT_EQ(p.scale_y, c.sy) << at;
    }
}

// Each framebuffer pixel of an axis scaled from `from` to `to`: the window pixels it
// has whole and its blended edges, and its coverage in 256ths of a window pixel.
struct Coverage {
    int whole = 0, blended = 0;
    int64_t share = 0;
};

std::vector<Coverage> coverage_of(int32_t from, int32_t to)
{
    std::vector<WindowSpan> spans(size_t(to), WindowSpan{-1, 0});
    window_scale_axis(from, to, spans.data());
    std::vector<Coverage> c(static_cast<size_t>(from));
    for (const WindowSpan& s : spans) {
        EXPECT_GE(s.from, 0);
        EXPECT_LT(s.from, from);
        EXPECT_LE(s.next_share, 255);
        if (s.from < 0 || s.from >= from)
            continue;
        if (s.next_share == 0) {
            ++c[size_t(s.from)].whole;
            c[size_t(s.from)].share += 256;
            continue;
        }
        EXPECT_LT(s.from + 1, from) << "a share of a pixel past the end";
        ++c[size_t(s.from)].blended;
        c[size_t(s.from)].share += 256 - s.next_share;
        if (s.from + 1 < from) {
            ++c[size_t(s.from) + 1].blended;
            c[size_t(s.from) + 1].share += s.next_share;
        }
    }
    return c;
}

TEST(WindowPicture, EveryPixelCoversTheSameSpanWithinABlendedPixelAtEachEdge)
{
    // The sizes of the judged windows' pictures on each axis: 640 across and 200,
    // 350, 400, 480 down, to whole multiples and to the uneven sizes between.
    struct Case {
        int32_t from, to;
    };
    const Case cases[] = {{640, 640},  {640, 1280}, {640, 1024}, {640, 933},  {640, 921},
                          {640, 1440}, {640, 2880}, {200, 768},  {200, 1000}, {200, 700},
                          {200, 1080}, {350, 768},  {350, 1080}, {350, 700},  {350, 2160},
                          {480, 768},  {480, 1080}, {480, 700},  {400, 1080}, {480, 691}};
    for (const Case& c : cases) {
        const std::vector<Coverage> cov = coverage_of(c.from, c.to);
        int least = 1 << 30, most = 0;
        for (size_t i = 0; i < cov.size(); ++i) {
            const Coverage& p = cov[i];
            EXPECT_LE(p.blended, 2) << c.from << "->" << c.to << " pixel " << i;
            // Its coverage is to / from window pixels, within the rounding of 256ths.
            EXPECT_NEAR(double(p.share) / 256, double(c.to) / c.from, 2.0 / 256)
                << c.from << "->" << c.to << " pixel " << i;
            least = std::min(least, p.whole);
            most = std::max(most, p.whole);
        }
        EXPECT_LE(most - least, 1) << c.from << "->" << c.to;
        if (c.to % c.from == 0)
            for (const Coverage& p : cov) {
                EXPECT_EQ(p.whole, c.to / c.from) << c.from << "->" << c.to;
                EXPECT_EQ(p.blended, 0) << c.from << "->" << c.to;
            }
    }
}

TEST(WindowPicture, SmallerThanTheFramebufferTakesNearestPixels)
{
    std::vector<WindowSpan> spans(320);
    window_scale_axis(640, 320, spans.data());
    for (size_t x = 0; x < spans.size(); ++x) {
        EXPECT_EQ(spans[x].from, int32_t(2 * x));
        EXPECT_EQ(spans[x].next_share, 0);
    }
}

TEST(WindowDesktop, ScaleFromGdkScaleOrXftDpi)
{
    struct Case {
        const char* gdk;
        int32_t dpi, percent;
    };
    const Case cases[] = {{nullptr, 0, 100},  {"", 0, 100},        {"2", 0, 200},
                          {"2", 96, 200},     {"x", 192, 200},     {"0", 144, 150},
                          {"9", 0, 100},      {nullptr, 96, 100},  {nullptr, 120, 125},
                          {nullptr, 48, 100}, {nullptr, 2000, 800}};
    for (const Case& c : cases)
        EXPECT_EQ(window_desktop_scale(c.gdk, c.dpi), c.percent)
            << (c.gdk ? c.gdk : "(unset)") << " " << c.dpi;
}

TEST(WindowDesktop, XftDpiInTheResources)
{
    EXPECT_EQ(window_resources_dpi(nullptr), 0);
    EXPECT_EQ(window_resources_dpi(""), 0);
    EXPECT_EQ(window_resources_dpi("Xft.dpi:\t192\n"), 192);
    EXPECT_EQ(window_resources_dpi("Xft.antialias:\t1\nXft.dpi:\t144.0\nXft.hinting:\t1\n"), 144);
    EXPECT_EQ(window_resources_dpi("*.dpi:\t192\nXft.dpi:\tlarge\n"), 0);
    EXPECT_EQ(window_resources_dpi("XTerm*Xft.dpi:\t192"), 0) << "another program's";
}

TEST(WindowDesktop, FirstAndSmallestSizes)
{
    struct Case {
        int32_t area_w, area_h, fb_h, scale;
        WindowSize first;
    };
    const Case cases[] = {
        {1366, 768, 200, 100, {921, 691}},    {1366, 768, 350, 100, {921, 691}},
        {1366, 768, 480, 100, {921, 691}},    {1920, 1080, 200, 100, {1280, 1000}},
        {1920, 1080, 350, 100, {1296, 972}},  {1920, 1080, 480, 100, {1280, 960}},
        {3840, 2160, 200, 100, {2560, 2000}}, {3840, 2160, 480, 100, {2560, 1920}},
        {1024, 768, 200, 100, {921, 690}},    {700, 500, 200, 100, {640, 480}},
        {1366, 768, 200, 200, {1280, 768}},   {600, 400, 480, 100, {600, 400}},
    };
    for (const Case& c : cases) {
        const WindowSize s = window_first_size(c.area_w, c.area_h, 640, c.fb_h, c.scale);
        EXPECT_EQ(s.w, c.first.w) << c.area_w << "x" << c.area_h << " " << c.fb_h;
        EXPECT_EQ(s.h, c.first.h) << c.area_w << "x" << c.area_h << " " << c.fb_h;
    }
    EXPECT_EQ(window_minimum_size(100, 1920, 1080).w, 640);
    EXPECT_EQ(window_minimum_size(100, 1920, 1080).h, 480);
    EXPECT_EQ(window_minimum_size(200, 3840, 2160).w, 1280);
    EXPECT_EQ(window_minimum_size(200, 3840, 2160).h, 960);
    EXPECT_EQ(window_minimum_size(100, 600, 400).h, 400) << "no larger than the screen";
    EXPECT_EQ(window_minimum_size(100, 0, 0).w, 640) << "no work area known";
}

} // namespace
