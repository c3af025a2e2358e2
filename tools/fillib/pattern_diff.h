// Comparing and merging lists of patterns: two lists aligned by content as diff aligns
// lines (the longest common subsequence of whole patterns), a course's fifteen fills by
// position, and the three-way merge of two lists from the one they both started from.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/fill_pattern.h"

enum class EditKind : uint8_t { same, changed, added, removed };

// One step from list A to list B: the 0-based indices in each (-1 where it has none).
// A changed pattern is one removed and one added at the same place of the alignment.
struct PatternEdit {
    EditKind kind;
    int a, b;
};

// Every pattern of A and of B once, in order.
std::vector<PatternEdit> diff_patterns(std::span<const FillPattern> a,
                                       std::span<const FillPattern> b);
// Position by position (the lists are as long as each other): same or changed.
std::vector<PatternEdit> diff_by_position(std::span<const FillPattern> a,
                                          std::span<const FillPattern> b);
// Pixels that differ between two patterns.
int differing_pixels(const FillPattern& a, const FillPattern& b);

// Who wins where both sides changed the same pattern (or added at the same place).
enum class MergeSide : uint8_t { none, mine, theirs };

struct MergeResult {
    std::vector<FillPattern> patterns;
    std::vector<std::string> conflicts; // one line each; none when the merge is clean
    std::vector<std::string> decided;   // the conflicts that `side` decided
    int from_mine = 0, from_theirs = 0; // changes taken from each side
};

// Changes of `mine` and of `theirs` from `base` taken together: a change of one side
// to a pattern the other left alone is taken; the same change on both sides once;
// patterns added at the same place by both, mine's first (the same ones once); two
// different changes of one pattern (or a change and a removal) are a conflict, named,
// decided by `side`.
// `by_position`: the lists are a course's fills, merged fill by fill.
MergeResult merge_patterns(std::span<const FillPattern> base, std::span<const FillPattern> mine,
                           std::span<const FillPattern> theirs, MergeSide side, bool by_position);
