// Comparing and merging lists of patterns (see pattern_diff.h).
#include "tools/fillib/pattern_diff.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool same(const FillPattern& a, const FillPattern& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// What one side did to each pattern of the base, and what it added in each gap (gap g
// lies before base pattern g; gap n after the last).
enum class Fate : uint8_t { kept, changed, removed };
struct SideChanges {
    std::vector<Fate> fate;
    std::vector<FillPattern> now;              // a changed pattern's new content
    std::vector<int> now_index;                // and its number on that side (0-based)
    std::vector<std::vector<FillPattern>> gap; // added before base pattern g
    std::vector<int> gap_index;                // the first added one's number on that side
};

SideChanges changes_of(std::span<const FillPattern> base, std::span<const FillPattern> side,
                       bool by_position)
{
    const size_t n = base.size();
    SideChanges c{std::vector<Fate>(n, Fate::kept), std::vector<FillPattern>(n),
                  std::vector<int>(n, -1), std::vector<std::vector<FillPattern>>(n + 1),
                  std::vector<int>(n + 1, -1)};
    size_t next = 0; // the base pattern the next edit stands before
    for (const PatternEdit& e :
         by_position ? diff_by_position(base, side) : diff_patterns(base, side)) {
        switch (e.kind) {
        case EditKind::same:
            next = size_t(e.a) + 1;
            break;
        case EditKind::changed:
            c.fate[size_t(e.a)] = Fate::changed;
            c.now[size_t(e.a)] = side[size_t(e.b)];
            c.now_index[size_t(e.a)] = e.b;
            next = size_t(e.a) + 1;
            break;
        case EditKind::removed:
            c.fate[size_t(e.a)] = Fate::removed;
            next = size_t(e.a) + 1;
            break;
        case EditKind::added:
            if (c.gap[next].empty())
                c.gap_index[next] = e.b;
            c.gap[next].push_back(side[size_t(e.b)]);
            break;
        }
    }
    return c;
}

bool same_list(const std::vector<FillPattern>& a, const std::vector<FillPattern>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

std::string what_became(const SideChanges& c, size_t i, const char* side)
{
    if (c.fate[i] == Fate::removed)
        return std::string(side) + " removed it";
    return std::string(side) + " changed it (its pattern " + std::to_string(c.now_index[i] + 1) +
           ")";
}

} // namespace

int differing_pixels(const FillPattern& a, const FillPattern& b)
{
    int n = 0;
    for (size_t i = 0; i < sizeof a.bytes; ++i)
        n += std::popcount(static_cast<unsigned>(a.bytes[i] ^ b.bytes[i]));
    return n;
}

std::vector<PatternEdit> diff_by_position(std::span<const FillPattern> a,
                                          std::span<const FillPattern> b)
{
    std::vector<PatternEdit> edits;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        edits.push_back({same(a[i], b[i]) ? EditKind::same : EditKind::changed, int(i), int(i)});
    for (size_t i = n; i < a.size(); ++i)
        edits.push_back({EditKind::removed, int(i), -1});
    for (size_t i = n; i < b.size(); ++i)
        edits.push_back({EditKind::added, -1, int(i)});
    return edits;
}

std::vector<PatternEdit> diff_patterns(std::span<const FillPattern> a,
                                       std::span<const FillPattern> b)
{
    // The common start and end need no table; the middle is aligned by the longest
    // common subsequence (a library holds at most 2047 patterns: 8 MiB of table).
    size_t front = 0;
    while (front < a.size() && front < b.size() && same(a[front], b[front]))
        ++front;
    size_t back = 0;
    while (back < a.size() - front && back < b.size() - front &&
           same(a[a.size() - 1 - back], b[b.size() - 1 - back]))
        ++back;
    const size_t n = a.size() - front - back, m = b.size() - front - back;
    // longest[i][j]: the longest common subsequence of the middles from i and j on.
    std::vector<uint16_t> longest((n + 1) * (m + 1), 0);
    auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            longest[at(i, j)] = same(a[front + i], b[front + j])
                                    ? uint16_t(longest[at(i + 1, j + 1)] + 1)
                                    : std::max(longest[at(i + 1, j)], longest[at(i, j + 1)]);

    std::vector<PatternEdit> edits;
    for (size_t i = 0; i < front; ++i)
        edits.push_back({EditKind::same, int(i), int(i)});
    // Between two common patterns, the ones removed then the ones added; as many as
    // both have are paired as changed.
    std::vector<int> removed, added;
    auto flush = [&] {
        const size_t paired = std::min(removed.size(), added.size());
        for (size_t k = 0; k < paired; ++k)
            edits.push_back({EditKind::changed, removed[k], added[k]});
        for (size_t k = paired; k < removed.size(); ++k)
            edits.push_back({EditKind::removed, removed[k], -1});
        for (size_t k = paired; k < added.size(); ++k)
            edits.push_back({EditKind::added, -1, added[k]});
        removed.clear();
        added.clear();
    };
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && same(a[front + i], b[front + j])) {
            flush();
            edits.push_back({EditKind::same, int(front + i), int(front + j)});
            ++i;
            ++j;
        } else if (j == m || (i < n && longest[at(i + 1, j)] >= longest[at(i, j + 1)])) {
            removed.push_back(int(front + i++));
        } else {
            added.push_back(int(front + j++));
        }
    }
    flush();
    for (size_t k = 0; k < back; ++k)
        edits.push_back({EditKind::same, int(a.size() - back + k), int(b.size() - back + k)});
    return edits;
}

MergeResult merge_patterns(std::span<const FillPattern> base, std::span<const FillPattern> mine,
                           std::span<const FillPattern> theirs, MergeSide side, bool by_position)
{
    const SideChanges m = changes_of(base, mine, by_position);
    const SideChanges t = changes_of(base, theirs, by_position);
    MergeResult r;
    auto conflict = [&r, side](const std::string& what) {
        (side == MergeSide::none ? r.conflicts : r.decided).push_back(what);
    };
    const size_t n = base.size();
    for (size_t g = 0; g <= n; ++g) {
        // What each side added before base pattern g: both sides' patterns (mine's
        // first), the same ones once.
        const auto& mg = m.gap[g];
        const auto& tg = t.gap[g];
        r.patterns.insert(r.patterns.end(), mg.begin(), mg.end());
        r.from_mine += mg.empty() ? 0 : 1;
        if (!same_list(mg, tg)) {
            r.patterns.insert(r.patterns.end(), tg.begin(), tg.end());
            r.from_theirs += tg.empty() ? 0 : 1;
        }
        if (g == n)
            break;
        // What became of base pattern g.
        const Fate fm = m.fate[g], ft = t.fate[g];
        Fate fate = fm;
        FillPattern now = m.now[g];
        if (fm == Fate::kept) {
            fate = ft;
            now = t.now[g];
            r.from_theirs += ft == Fate::kept ? 0 : 1;
        } else if (ft == Fate::kept ||
                   (fm == ft && (fm == Fate::removed || same(m.now[g], t.now[g])))) {
            r.from_mine += 1;
        } else {
            conflict(std::string(by_position ? "fill " : "pattern ") + std::to_string(g + 1) +
                     " of the base: " + what_became(m, g, "mine") + ", " +
                     what_became(t, g, "theirs"));
            if (side == MergeSide::theirs) {
                fate = ft;
                now = t.now[g];
            }
        }
        if (fate == Fate::kept)
            r.patterns.push_back(base[g]);
        else if (fate == Fate::changed)
            r.patterns.push_back(now);
    }
    return r;
}
