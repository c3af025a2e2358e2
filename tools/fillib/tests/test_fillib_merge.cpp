// Unit tests of fillib's comparison and three-way merge of pattern lists: alignment by
// content as diff aligns lines, and the merge's rules, case by case.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/fillib/pattern_diff.h"

namespace {

// Lists written as letters: each letter one pattern (the same letter, the same pattern).
std::vector<FillPattern> list(const std::string& letters)
{
    std::vector<FillPattern> out;
    for (char c : letters) {
        FillPattern p = {};
        for (int i = 0; i < 32; ++i)
            p.bytes[i] = static_cast<uint8_t>(c + i);
        out.push_back(p);
    }
    return out;
}

std::string letters(const std::vector<FillPattern>& patterns)
{
    std::string out;
    for (const FillPattern& p : patterns)
        out += static_cast<char>(p.bytes[0]);
    return out;
}

// The edits as text: "=" same, "~" changed, "+" added, "-" removed.
std::string script(const std::vector<PatternEdit>& edits)
{
    std::string out;
    for (const PatternEdit& e : edits)
        out += "=~+-"[static_cast<int>(e.kind)];
    return out;
}

TEST(FillibDiff, AlignsByContentAsDiffAlignsLines)
{
    const struct {
        const char *a, *b, *edits;
    } cases[] = {
        {"abcdef", "abcdef", "======"},
        {"", "abc", "+++"},
        {"abc", "", "---"},
        {"abcdef", "abXdef", "==~==="},
        {"abcdef", "Xabcdef", "+======"},
        {"abcdef", "abcde", "=====-"},
        {"abcdef", "acdef", "=-===="},
        // A pattern moved: removed where it was, added where it is.
        {"abcdef", "bcdefa", "-=====+"},
        // Two removed and one added between the same neighbours: one changed.
        {"abcdef", "aXdef", "=~-==="},
    };
    for (const auto& c : cases) {
        const std::vector<PatternEdit> edits = diff_patterns(list(c.a), list(c.b));
        EXPECT_EQ(script(edits), c.edits) << c.a << " -> " << c.b;
        // Every pattern of each side once, in order.
        int a = 0, b = 0;
        for (const PatternEdit& e : edits) {
            if (e.a >= 0) {
                EXPECT_EQ(e.a, a++);
            }
            if (e.b >= 0) {
                EXPECT_EQ(e.b, b++);
            }
        }
        EXPECT_EQ(a, int(std::strlen(c.a)));
        EXPECT_EQ(b, int(std::strlen(c.b)));
    }
}

TEST(FillibDiff, AFullLibraryAgainstAnotherIsAligned)
{
    std::vector<FillPattern> a(2047), b;
    for (size_t i = 0; i < a.size(); ++i) {
        a[i].bytes[0] = uint8_t(i);
        a[i].bytes[1] = uint8_t(i >> 8);
    }
    for (size_t i = 0; i < a.size(); i += 2)
        b.push_back(a[i]);
    const std::vector<PatternEdit> edits = diff_patterns(a, b);
    EXPECT_EQ(edits.size(), a.size());
    EXPECT_EQ(std::count_if(edits.begin(), edits.end(),
                            [](const PatternEdit& e) { return e.kind == EditKind::same; }),
              long(b.size()));
}

TEST(FillibMerge, ChangesToDifferentPatternsMergeAndOneChangedTwoWaysConflicts)
{
    const struct {
        const char *base, *mine, *theirs, *merged;
        size_t conflicts;
        const char *for_mine, *for_theirs; // what --mine and --theirs give
    } cases[] = {
        {"abcdef", "abcdef", "abcdef", "abcdef", 0, "", ""},
        {"abcdef", "aXcdef", "abcdef", "aXcdef", 0, "", ""},
        {"abcdef", "abcdef", "abcdYf", "abcdYf", 0, "", ""},
        {"abcdef", "aXcdef", "abcdYf", "aXcdYf", 0, "", ""},
        {"abcdef", "aXcdef", "aXcdef", "aXcdef", 0, "", ""}, // the same change once
        {"abcdef", "bcdef", "abcdeY", "bcdeY", 0, "", ""},   // removal and change
        {"abcdef", "abcdefM", "Tabcdef", "TabcdefM", 0, "", ""},
        {"abcdef", "abcdefM", "abcdefT", "abcdefMT", 0, "", ""}, // both added at one place
        {"abcdef", "abcdefM", "abcdefM", "abcdefM", 0, "", ""},
        {"abcdef", "abXdef", "abYdef", "", 1, "abXdef", "abYdef"},
        {"abcdef", "abXdef", "abdef", "", 1, "abXdef", "abdef"}, // changed and removed
        {"abcdef", "abdef", "abdef", "abdef", 0, "", ""},        // both removed it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " / " + c.mine + " / " + c.theirs);
        const MergeResult r =
            merge_patterns(list(c.base), list(c.mine), list(c.theirs), MergeSide::none, false);
        EXPECT_EQ(r.conflicts.size(), c.conflicts);
        if (c.conflicts == 0) {
            EXPECT_EQ(letters(r.patterns), c.merged);
            continue;
        }
        EXPECT_NE(r.conflicts[0].find("pattern 3 of the base"), std::string::npos)
            << r.conflicts[0];
        const MergeResult m =
            merge_patterns(list(c.base), list(c.mine), list(c.theirs), MergeSide::mine, false);
        EXPECT_TRUE(m.conflicts.empty());
        EXPECT_EQ(m.decided.size(), c.conflicts);
        EXPECT_EQ(letters(m.patterns), c.for_mine);
        const MergeResult t =
            merge_patterns(list(c.base), list(c.mine), list(c.theirs), MergeSide::theirs, false);
        EXPECT_EQ(letters(t.patterns), c.for_theirs);
    }
}

TEST(FillibMerge, ACoursesFillsMergeFillByFill)
{
    const std::string base = "abcdefghijklmno";
    const MergeResult r = merge_patterns(list(base), list("aXcdefghijklmno"),
                                         list("abcdefghijklmnY"), MergeSide::none, true);
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_EQ(letters(r.patterns), "aXcdefghijklmnY");
    // A fill moved is no move: each place is merged on its own.
    const MergeResult moved = merge_patterns(list(base), list("bcdefghijklmnoa"),
                                             list("abcdefghijklmnY"), MergeSide::none, true);
    ASSERT_EQ(moved.conflicts.size(), 1u);
    EXPECT_NE(moved.conflicts[0].find("fill 15 of the base"), std::string::npos);
}

} // namespace
