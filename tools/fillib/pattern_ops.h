// Whole-pattern operations of fillib: pixels, the transforms (invert, flips, rotation,
// fold, wrapping shift) and the search for patterns that are one another's transforms.
#pragma once
#include "formats/fill_pattern.h"
#include <cstdint>
#include <string>
#include <vector>

// pattern_pixel, set_pattern_pixel, pattern_row and set_pattern_row are the stored
// pattern's own, in formats/fill_pattern.h.
int pattern_pixel_count(const FillPattern& pattern);
// The line `fillib list` gives pattern `number` (1-based): the number right-aligned in
// four places, its 32 bytes in lower-case hexadecimal and its pixel count in three,
// two spaces between, and a newline; appended to `out`.
void append_list_line(std::string& out, size_t number, const FillPattern& pattern);
bool same_pattern(const FillPattern& a, const FillPattern& b);

void invert_pattern(FillPattern& pattern);
void flip_h_pattern(FillPattern& pattern); // mirror left to right
void flip_v_pattern(FillPattern& pattern); // upside down
void rotate_pattern(FillPattern& pattern); // 90 degrees clockwise
void fold_pattern(FillPattern& pattern);   // half a tile both ways: shift by 8, 8
// Moves every pixel dx to the right and dy down, wrapping round; any sign, any size.
void shift_pattern(FillPattern& pattern, int dx, int dy);

// One of the 4096 transforms that dups looks through: a symmetry of the square, then
// a wrapping shift, then perhaps an inversion.
struct PatternTransform {
    uint8_t symmetry; // index into the table of symmetries below, 0 = none
    uint8_t dx, dy;   // 0..15
    bool invert;
};
constexpr int SYMMETRY_COUNT = 8;
// The symmetries as fillib commands, applied left to right ("" for none).
extern const char* const SYMMETRY_STEPS[SYMMETRY_COUNT];

FillPattern apply_transform(const FillPattern& pattern, const PatternTransform& transform);
// The transform as the fillib commands that perform it, e.g. "rotate, shift 3 -1, invert"
// (shifts given from -7 to 8); "" for the identity.
std::string describe_transform(const PatternTransform& transform);
// The simplest transform taking `from` to `to` (fewest kinds of change: symmetry, shift,
// inversion; then no shift before a shift, then fewest commands);
// false when there is none.
bool find_transform(const FillPattern& from, const FillPattern& to, PatternTransform& found);

// A group of patterns (0-based indices, in library order) that are transforms of the
// first; how[i] takes members[0] to members[i] (how[0] is the identity).
struct DupGroup {
    std::vector<int> members;
    std::vector<PatternTransform> how;
};
// Every group of two or more, ordered by their first member.
std::vector<DupGroup> find_dups(const std::vector<FillPattern>& patterns);
