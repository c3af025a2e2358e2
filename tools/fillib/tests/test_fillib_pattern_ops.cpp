// fillib's transforms: each against hand-made patterns, and the algebra they obey.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fillib/pattern_ops.h"
#include "tools/fillib/tests/test_patterns.h"

namespace {

TEST(FillibPixels, FollowTheLibraryBitOrder)
{
    // Two corners and one pixel in the right half of a row fix both the order of the bytes and the
    // order of the bits within them.
    FillPattern p = pixels({{0, 0}, {15, 15}, {8, 3}});
    EXPECT_EQ(p.bytes[0], 0x80);  // column 0 of row 0: bit 7 of byte 0
    EXPECT_EQ(p.bytes[31], 0x01); // column 15 of row 15: bit 0 of byte 31
    EXPECT_EQ(p.bytes[7], 0x80);  // column 8 of row 3: bit 7 of byte 2 * 3 + 1
    EXPECT_EQ(pattern_pixel_count(p), 3);
    // Row 3 is bytes 6 and 7, 0x00 and 0x80, with the first as the high byte: 0x0080.
    EXPECT_EQ(pattern_row(p, 3), 0x0080);
    set_pattern_pixel(p, 8, 3, false);
    EXPECT_EQ(pattern_pixel_count(p), 2);
}

// Each line of `fillib list` as the format "%4zu  %s  %3d\n" of the pattern's number,
// its bytes in lower-case hex and its pixel count gives it: numbers of one to five
// digits, patterns of no pixels, of every pixel and of every byte value.
TEST(FillibListLine, IsTheNumberTheBytesAndThePixelCount)
{
    FillPattern bytes_up = blank_pattern(), bytes_down = blank_pattern();
    for (int i = 0; i < 32; ++i) {
        // The bytes rise from 0x07 to 0xFF in steps of 8, while those of bytes_down fall from 0xF0
        // to 0x55 in steps of 5.
        bytes_up.bytes[i] = uint8_t(i * 8 + 7);
        bytes_down.bytes[i] = uint8_t(0xF0 - i * 5);
    }
    FillPattern full = blank_pattern();
    invert_pattern(full);
    // 12345 is wider than the four places of the format; the width is a minimum, so the line grows
    // and no digit is cut.
    const struct {
        size_t number;
        FillPattern pattern;
    } cases[] = {{1, blank_pattern()}, {15, pixels({{0, 0}})}, {999, full},
                 {1000, bytes_up},     {2047, bytes_down},     {12345, pixels({{15, 15}, {7, 8}})}};
    for (const auto& c : cases) {
        // 64 hex digits and the terminator. Each snprintf below writes two digits and a zero that
        // the next one overwrites.
        char hex[65];
        for (int k = 0; k < 32; ++k)
            std::snprintf(hex + 2 * k, 3, "%02x", c.pattern.bytes[k]);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%4zu  %s  %3d\n", c.number, hex,
                      pattern_pixel_count(c.pattern));
        // Text already in the string must survive, since the function appends to it.
        std::string line = "before ";
        append_list_line(line, c.number, c.pattern);
        EXPECT_EQ(line, std::string("before ") + expected) << "pattern " << c.number;
    }
    // The expected lines above take their count from pattern_pixel_count itself, so fixed numbers
    // check that function here: 32 * 8 = 256 for the full pattern.
    EXPECT_EQ(pattern_pixel_count(full), 256);
    EXPECT_EQ(pattern_pixel_count(bytes_down), 139);
}

// `apply` changes the pattern in place. A std::function holds both the plain transforms and the
// lambdas that give shift_pattern its offsets.
struct OneTransform {
    const char* name;
    std::function<void(FillPattern&)> apply;
    FillPattern before, after;
};

TEST(FillibTransforms, MatchHandMadePatterns)
{
    // Rows given to rows() have the leftmost pixel in bit 15, and rows not listed stay blank. A
    // rotation is a quarter turn clockwise, (x, y) to (15 - y, x), so (3, 1) goes to (14, 3). A
    // fold moves by 8 both ways with wrapping: (10, 12) goes to (2, 4). Shifts count modulo 16, so
    // 17 and -33 act as 1 and 15.
    const uint16_t H = 0xFF00; // left half of a row
    const OneTransform cases[] = {
        {"invert blank", invert_pattern, blank_pattern(),
         rows({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"invert one pixel", invert_pattern, pixels({{3, 2}}),
         rows({0xFFFF, 0xFFFF, 0xEFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"flip-h", flip_h_pattern, pixels({{0, 0}, {3, 5}}), pixels({{15, 0}, {12, 5}})},
        {"flip-h of a left half", flip_h_pattern,
         rows({H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H}),
         rows({0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF,
               0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF})},
        {"flip-v", flip_v_pattern, pixels({{0, 0}, {3, 5}}), pixels({{0, 15}, {3, 10}})},
        {"rotate corners", rotate_pattern, pixels({{0, 0}, {15, 0}, {15, 15}}),
         pixels({{15, 0}, {15, 15}, {0, 15}})},
        {"rotate a pixel", rotate_pattern, pixels({{3, 1}}), pixels({{14, 3}})},
        {"rotate the top row", rotate_pattern, rows({0xFFFF}),
         rows({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"rotate a left half", rotate_pattern,
         rows({H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H}),
         rows({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"fold", fold_pattern, pixels({{0, 0}, {10, 12}}), pixels({{8, 8}, {2, 4}})},
        {"fold a left half", fold_pattern, rows({H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H}),
         rows({0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF,
               0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF})},
        {"shift right and down", [](FillPattern& p) { shift_pattern(p, 3, 2); },
         pixels({{0, 0}, {14, 15}}), pixels({{3, 2}, {1, 1}})},
        {"shift left and up wraps", [](FillPattern& p) { shift_pattern(p, -1, -2); },
         pixels({{0, 5}, {4, 0}}), pixels({{15, 3}, {3, 14}})},
        {"shift by more than a tile", [](FillPattern& p) { shift_pattern(p, 17, -33); },
         pixels({{0, 0}}), pixels({{1, 15}})},
    };
    for (const OneTransform& c : cases) {
        // A copy, because the transform works in place and the cases are const.
        FillPattern p = c.before;
        c.apply(p);
        EXPECT_TRUE(p == c.after) << c.name;
    }
}

TEST(FillibTransforms, ObeyTheirAlgebra)
{
    using Steps = std::vector<std::function<void(FillPattern&)>>;
    // The offsets are captured by value, since the returned step runs after this call has ended.
    auto shift = [](int dx, int dy) {
        return [dx, dy](FillPattern& p) { shift_pattern(p, dx, dy); };
    };
    // The steps run in order and together must give back the pattern they started from.
    struct Identity {
        const char* name;
        Steps steps;
    };
    // Two quarter turns send (x, y) to (15 - x, 15 - y), which the two flips undo. A shift by 16
    // is a whole tile and moves nothing.
    const Identity identities[] = {
        {"four rotations", {rotate_pattern, rotate_pattern, rotate_pattern, rotate_pattern}},
        {"two flip-h", {flip_h_pattern, flip_h_pattern}},
        {"two flip-v", {flip_v_pattern, flip_v_pattern}},
        {"two folds", {fold_pattern, fold_pattern}},
        {"inverting twice", {invert_pattern, invert_pattern}},
        {"shift 3 5 and back", {shift(3, 5), shift(-3, -5)}},
        {"shift -7 1 and back", {shift(-7, 1), shift(7, -1)}},
        {"shift 16 -16", {shift(16, -16)}},
        {"rotate 180 is both flips",
         {rotate_pattern, rotate_pattern, flip_h_pattern, flip_v_pattern}},
        {"fold is a shift of 8 8", {fold_pattern, shift(-8, -8)}},
    };
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const FillPattern start = noise(seed);
        for (const Identity& identity : identities) {
            FillPattern p = start;
            for (const auto& step : identity.steps)
                step(p);
            EXPECT_TRUE(p == start) << identity.name << ", seed " << seed;
        }
        // And none of them is the identity on its own.
        for (auto one :
             {rotate_pattern, flip_h_pattern, flip_v_pattern, fold_pattern, invert_pattern}) {
            // Without this check, a transform that did nothing would pass the identities made of
            // its own repetition.
            FillPattern p = start;
            one(p);
            EXPECT_FALSE(p == start) << "seed " << seed;
        }
    }
}

// Runs a description such as "flip-h, rotate, shift 3 0, invert" as fillib commands.
FillPattern run_description(FillPattern p, const std::string& description)
{
    // The description is split at commas. An empty one yields no step, so the pattern comes back
    // unchanged, as the identity transform needs.
    std::stringstream in(description);
    std::string step;
    while (std::getline(in, step, ',')) {
        // Drops the space that follows each comma, so that the names compare equal.
        while (!step.empty() && step[0] == ' ')
            step.erase(0, 1);
        if (step == "rotate")
            rotate_pattern(p);
        else if (step == "flip-h")
            flip_h_pattern(p);
        else if (step == "flip-v")
            flip_v_pattern(p);
        else if (step == "invert")
            invert_pattern(p);
        else if (step.rfind("shift ", 0) == 0) {
            // Zero offsets make a step that cannot be parsed shift by nothing, after the failure
            // has been recorded.
            int dx = 0, dy = 0;
            EXPECT_EQ(std::sscanf(step.c_str(), "shift %d %d", &dx, &dy), 2) << step;
            shift_pattern(p, dx, dy);
        } else {
            // Recorded without stopping: googletest's fatal assertions need a function that
            // returns void, and this one returns the pattern.
            ADD_FAILURE() << "unknown step \"" << step << "\"";
        }
    }
    return p;
}

TEST(FillibTransforms, DescriptionsAreTheCommandsThatDoThem)
{
    const FillPattern start = noise(7);
    // Each symmetry is tried with four offsets, with and without inversion: eight transforms
    // apiece. Running the text as commands must give the same pattern as applying the transform
    // directly.
    for (uint8_t s = 0; s < SYMMETRY_COUNT; ++s) {
        for (auto [dx, dy] :
             {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 9}, std::pair{15, 1}}) {
            for (bool invert : {false, true}) {
                PatternTransform t = {s, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy),
                                      invert};
                std::string how = describe_transform(t);
                EXPECT_TRUE(run_description(start, how) == apply_transform(start, t)) << how;
            }
        }
    }
    EXPECT_EQ(describe_transform({0, 0, 0, false}), "");
    // The order is fixed, with the symmetry first, then the shift, then the inversion, and a shift
    // names both offsets even when one is 0.
    EXPECT_EQ(describe_transform({6, 3, 0, true}), "flip-h, rotate, shift 3 0, invert");
}

TEST(FillibTransforms, TheEightSymmetriesDiffer)
{
    // A pattern with a symmetry of its own could come out alike under two of them, so noise is
    // used.
    const FillPattern start = noise(9);
    // Starting b at a + 1 compares each pair once and no symmetry with itself.
    for (int a = 0; a < SYMMETRY_COUNT; ++a)
        for (int b = a + 1; b < SYMMETRY_COUNT; ++b)
            EXPECT_FALSE(apply_transform(start, {uint8_t(a), 0, 0, false}) ==
                         apply_transform(start, {uint8_t(b), 0, 0, false}))
                << SYMMETRY_STEPS[a] << " / " << SYMMETRY_STEPS[b];
}

} // namespace
