// Whole-pattern operations of fillib: the transforms work on the 16 rows of a pattern
// as 16-bit words (leftmost pixel highest), dups on the same words.
#include "tools/fillib/pattern_ops.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <map>

namespace {

using Rows = std::array<uint16_t, 16>;

Rows rows_of(const FillPattern& pattern)
{
    Rows rows;
    for (int y = 0; y < 16; ++y)
        rows[y] = pattern_row(pattern, y);
    return rows;
}

FillPattern pattern_of(const Rows& rows)
{
    FillPattern pattern;
    for (int y = 0; y < 16; ++y)
        set_pattern_row(pattern, y, rows[y]);
    return pattern;
}

uint16_t rotate_right(uint16_t row, int n)
{
    n &= 15;
    if (n == 0)
        return row;
    return static_cast<uint16_t>((row >> n) | (row << (16 - n)));
}

Rows shifted(const Rows& rows, int dx, int dy)
{
    Rows out;
    for (int y = 0; y < 16; ++y)
        out[y] = rotate_right(rows[(y - dy) & 15], dx);
    return out;
}

Rows symmetric(const FillPattern& pattern, int symmetry)
{
    FillPattern p = pattern;
    switch (symmetry) {
    case 0:
        break;
    case 1:
        rotate_pattern(p);
        break;
    case 2:
        rotate_pattern(p);
        rotate_pattern(p);
        break;
    case 3:
        rotate_pattern(p);
        rotate_pattern(p);
        rotate_pattern(p);
        break;
    case 4:
        flip_h_pattern(p);
        break;
    case 5:
        flip_v_pattern(p);
        break;
    case 6:
        flip_h_pattern(p);
        rotate_pattern(p);
        break;
    default:
        flip_v_pattern(p);
        rotate_pattern(p);
        break;
    }
    return rows_of(p);
}

Rows inverted(Rows rows)
{
    for (uint16_t& row : rows)
        row = static_cast<uint16_t>(~row);
    return rows;
}

// The 16 symmetric and inverted forms of a pattern: index 2 * symmetry + invert.
std::array<Rows, 2 * SYMMETRY_COUNT> base_forms(const FillPattern& pattern)
{
    std::array<Rows, 2 * SYMMETRY_COUNT> forms;
    for (int s = 0; s < SYMMETRY_COUNT; ++s) {
        forms[2 * s] = symmetric(pattern, s);
        forms[2 * s + 1] = inverted(forms[2 * s]);
    }
    return forms;
}

// The least of all 4096 transforms of a pattern, rows compared in order: equal for two
// patterns exactly when one is a transform of the other, since the transforms form a
// group.
Rows canonical_form(const FillPattern& pattern)
{
    std::array<Rows, 2 * SYMMETRY_COUNT> forms = base_forms(pattern);
    Rows best = forms[0];
    for (const Rows& form : forms) {
        for (int dy = 0; dy < 16; ++dy) {
            for (int dx = 0; dx < 16; ++dx) {
                // Compare while building, so that most candidates stop at a row or two.
                for (int y = 0; y < 16; ++y) {
                    uint16_t row = rotate_right(form[(y - dy) & 15], dx);
                    if (row != best[y]) {
                        if (row < best[y])
                            best = shifted(form, dx, dy);
                        break;
                    }
                }
            }
        }
    }
    return best;
}

// Fewest kinds of change first (symmetry, shift, inversion); among equals, no shift
// before a shift, then fewest commands.
int transform_cost(const PatternTransform& t)
{
    static const int SYMMETRY_STEP_COUNT[SYMMETRY_COUNT] = {0, 1, 2, 3, 1, 1, 2, 2};
    bool shift = t.dx != 0 || t.dy != 0;
    int kinds = (t.symmetry != 0) + shift + (t.invert ? 1 : 0);
    return 100 * kinds + 10 * shift + SYMMETRY_STEP_COUNT[t.symmetry % SYMMETRY_COUNT];
}

} // namespace

const char* const SYMMETRY_STEPS[SYMMETRY_COUNT] = {
    "",       "rotate", "rotate, rotate", "rotate, rotate, rotate",
    "flip-h", "flip-v", "flip-h, rotate", "flip-v, rotate"};

int pattern_pixel_count(const FillPattern& pattern)
{
    int count = 0;
    for (size_t i = 0; i < sizeof pattern.bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, pattern.bytes + i, 8);
        count += std::popcount(word);
    }
    return count;
}

namespace {

// Right-aligned in `width` places, as printf's %*zu (wider numbers take more).
char* put_number(char* to, size_t n, size_t width)
{
    char digits[20];
    size_t length = 0;
    do {
        digits[length++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (size_t i = length; i < width; ++i)
        *to++ = ' ';
    while (length > 0)
        *to++ = digits[--length];
    return to;
}

} // namespace

void append_list_line(std::string& out, size_t number, const FillPattern& pattern)
{
    // A whole library is 2047 lines: each is written into the buffer by hand, which
    // costs a small part of what printf costs for its 34 fields.
    static constexpr char HEX[] = "0123456789abcdef";
    char line[96]; // 20 digits at most, 2 + 64 + 2, 3 digits at most, a newline
    char* to = put_number(line, number, 4);
    *to++ = ' ';
    *to++ = ' ';
    for (uint8_t byte : pattern.bytes) {
        *to++ = HEX[byte >> 4];
        *to++ = HEX[byte & 15];
    }
    *to++ = ' ';
    *to++ = ' ';
    to = put_number(to, size_t(pattern_pixel_count(pattern)), 3);
    *to++ = '\n';
    out.append(line, size_t(to - line));
}

bool same_pattern(const FillPattern& a, const FillPattern& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

void invert_pattern(FillPattern& pattern)
{
    for (uint8_t& byte : pattern.bytes)
        byte = static_cast<uint8_t>(~byte);
}

void flip_h_pattern(FillPattern& pattern)
{
    for (int y = 0; y < 16; ++y) {
        uint16_t row = pattern_row(pattern, y), mirrored = 0;
        for (int x = 0; x < 16; ++x)
            if (row & (0x8000 >> x))
                mirrored = static_cast<uint16_t>(mirrored | (1 << x));
        set_pattern_row(pattern, y, mirrored);
    }
}

void flip_v_pattern(FillPattern& pattern)
{
    Rows rows = rows_of(pattern);
    std::reverse(rows.begin(), rows.end());
    pattern = pattern_of(rows);
}

void rotate_pattern(FillPattern& pattern)
{
    // Clockwise: the top row becomes the right-hand column, so new (x, y) = old (y, 15 - x).
    FillPattern old = pattern;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set_pattern_pixel(pattern, x, y, pattern_pixel(old, y, 15 - x));
}

void fold_pattern(FillPattern& pattern)
{
    shift_pattern(pattern, 8, 8);
}

void shift_pattern(FillPattern& pattern, int dx, int dy)
{
    // Reduce first: (-1) & 15 is 15, and a huge value cannot overflow.
    pattern = pattern_of(shifted(rows_of(pattern), ((dx % 16) + 16) % 16, ((dy % 16) + 16) % 16));
}

FillPattern apply_transform(const FillPattern& pattern, const PatternTransform& t)
{
    Rows rows = shifted(symmetric(pattern, t.symmetry % SYMMETRY_COUNT), t.dx & 15, t.dy & 15);
    return pattern_of(t.invert ? inverted(rows) : rows);
}

std::string describe_transform(const PatternTransform& t)
{
    std::string text = SYMMETRY_STEPS[t.symmetry % SYMMETRY_COUNT];
    auto step = [&text](const std::string& s) {
        if (!text.empty())
            text += ", ";
        text += s;
    };
    // Shifts read best short: 15 to the right is 1 to the left.
    auto nearest = [](int d) { return std::to_string((d & 15) > 8 ? (d & 15) - 16 : (d & 15)); };
    if (t.dx != 0 || t.dy != 0)
        step("shift " + nearest(t.dx) + " " + nearest(t.dy));
    if (t.invert)
        step("invert");
    return text;
}

bool find_transform(const FillPattern& from, const FillPattern& to, PatternTransform& found)
{
    std::array<Rows, 2 * SYMMETRY_COUNT> forms = base_forms(from);
    Rows target = rows_of(to);
    int best_cost = INT_MAX;
    for (int s = 0; s < SYMMETRY_COUNT; ++s) {
        for (int inv = 0; inv < 2; ++inv) {
            for (int dy = 0; dy < 16; ++dy) {
                for (int dx = 0; dx < 16; ++dx) {
                    PatternTransform t = {static_cast<uint8_t>(s), static_cast<uint8_t>(dx),
                                          static_cast<uint8_t>(dy), inv == 1};
                    int cost = transform_cost(t);
                    if (cost >= best_cost)
                        continue;
                    if (shifted(forms[2 * s + inv], dx, dy) == target) {
                        found = t;
                        best_cost = cost;
                    }
                }
            }
        }
    }
    return best_cost != INT_MAX;
}

std::vector<DupGroup> find_dups(const std::vector<FillPattern>& patterns)
{
    std::map<Rows, std::vector<int>> classes;
    for (size_t i = 0; i < patterns.size(); ++i)
        classes[canonical_form(patterns[i])].push_back(static_cast<int>(i));
    std::vector<DupGroup> groups;
    for (auto& entry : classes) {
        const std::vector<int>& members = entry.second;
        if (members.size() < 2)
            continue;
        DupGroup group;
        group.members = members;
        for (int m : members) {
            PatternTransform t = {0, 0, 0, false};
            find_transform(patterns[members[0]], patterns[m], t);
            group.how.push_back(t);
        }
        groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end(),
              [](const DupGroup& a, const DupGroup& b) { return a.members[0] < b.members[0]; });
    return groups;
}
