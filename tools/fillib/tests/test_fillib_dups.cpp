// fillib dups: patterns that are one another's symmetries, shifts and inversions are
// found in one group, with a transform that really takes the first to each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fillib/pattern_ops.h"
#include "tools/fillib/tests/test_patterns.h"

namespace {

// These helpers take a pattern by value and return the changed copy, so transforms can be nested
// in one expression while the base stays as it was. The tests build small libraries from seeded
// noise and hand-made patterns, then check which indices find_dups puts together and how
// describe_transform words the result. The first test also applies each transform found and
// compares pixels, so a right grouping with a wrong transform fails.
FillPattern rotated(FillPattern p)
{
    rotate_pattern(p);
    return p;
}
FillPattern flipped(FillPattern p)
{
    flip_h_pattern(p);
    return p;
}
FillPattern inverted(FillPattern p)
{
    invert_pattern(p);
    return p;
}
FillPattern shifted(FillPattern p, int dx, int dy)
{
    shift_pattern(p, dx, dy);
    return p;
}

TEST(FillibDups, GroupsAPatternWithItsTransformsAndNothingElse)
{
    const FillPattern base = noise(1);
    // Read from the inside out: rotate, flip, invert, shift. Inverting before or after a shift
    // gives the same pixels, so this still fits the form symmetry, shift, inversion.
    FillPattern everything = shifted(inverted(flipped(rotated(base))), 5, 11);
    // Library numbers 1..9: unrelated patterns at 1, 4 and 9.
    const std::vector<FillPattern> library = {noise(2),
                                              base,
                                              rotated(base),
                                              noise(3),
                                              flipped(base),
                                              inverted(base),
                                              shifted(base, 3, 13),
                                              everything,
                                              pixels({{1, 1}, {2, 1}, {2, 3}})};
    std::vector<DupGroup> groups = find_dups(library);
    ASSERT_EQ(groups.size(), 1u);
    const DupGroup& g = groups[0];
    // Indices are 0-based, one less than the library numbers above: 2, 3, 5, 6, 7 and 8 become 1,
    // 2, 4, 5, 6 and 7.
    EXPECT_EQ(g.members, (std::vector<int>{1, 2, 4, 5, 6, 7}));
    ASSERT_EQ(g.how.size(), g.members.size());
    for (size_t i = 0; i < g.members.size(); ++i)
        EXPECT_TRUE(apply_transform(library[1], g.how[i]) == library[g.members[i]]) << i;
    // The simplest transform is the one that made each copy.
    EXPECT_EQ(describe_transform(g.how[0]), "");
    EXPECT_EQ(describe_transform(g.how[1]), "rotate");
    EXPECT_EQ(describe_transform(g.how[2]), "flip-h");
    EXPECT_EQ(describe_transform(g.how[3]), "invert");
    // The shift was made with dy 13, which wraps to 13 - 16 = -3 in the range -7 to 8.
    EXPECT_EQ(describe_transform(g.how[4]), "shift 3 -3");
}

TEST(FillibDups, FindsExactCopiesAndSeveralGroups)
{
    // The rows repeat every 4 and the columns every 8, so many shifts also map this pattern to
    // itself; the identity must still be chosen.
    const FillPattern stripes = rows(
        {0xF0F0, 0xF0F0, 0, 0, 0xF0F0, 0xF0F0, 0, 0, 0xF0F0, 0xF0F0, 0, 0, 0xF0F0, 0xF0F0, 0, 0});
    const std::vector<FillPattern> library = {stripes, noise(5), blank_pattern(), stripes,
                                              inverted(blank_pattern())};
    std::vector<DupGroup> groups = find_dups(library);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].members, (std::vector<int>{0, 3}));
    EXPECT_EQ(describe_transform(groups[0].how[1]), "");
    EXPECT_EQ(groups[1].members, (std::vector<int>{2, 4})); // blank and solid: one inversion apart
    EXPECT_EQ(describe_transform(groups[1].how[1]), "invert");
}

TEST(FillibDups, FindsNothingAmongUnrelatedPatterns)
{
    std::vector<FillPattern> library;
    for (uint32_t seed = 10; seed < 40; ++seed)
        library.push_back(noise(seed));
    EXPECT_TRUE(find_dups(library).empty());
    EXPECT_TRUE(find_dups({}).empty());
}

TEST(FillibDups, FindTransformSaysWhenThereIsNone)
{
    PatternTransform t;
    EXPECT_FALSE(find_transform(noise(1), noise(2), t));
    // Symmetries and shifts keep the pixel count and inversion turns n into 256 - n, so a blank
    // pattern can reach 0 or 256 pixels but not 1.
    EXPECT_FALSE(find_transform(blank_pattern(), pixels({{0, 0}}), t));
    ASSERT_TRUE(find_transform(pixels({{0, 0}}), pixels({{4, 0}}), t));
    EXPECT_EQ(describe_transform(t), "shift 4 0");
}

} // namespace
