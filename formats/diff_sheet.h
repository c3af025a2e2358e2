// The picture of a comparison of two lists of patterns: one cell a step of the
// alignment, the pattern of A on the left and that of B on the right, each tiled 2 x 2,
// framed in grey where the two are the same, orange where it changed, green where B
// added it and red where B removed it; above them, their numbers in A and B. Pure.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/fill_pattern.h"

enum class DiffMark : uint8_t { same, changed, added, removed };

struct DiffCell {
    DiffMark mark;
    int a_number, b_number;           // from 1; 0 where that side has none
    FillPattern a_pattern, b_pattern; // read where the number is not 0
};

constexpr int DIFF_SHEET_COLUMNS = 6;
constexpr int DIFF_SHEET_MAX_SCALE = 8;

// A palette PNG of the cells, `scale` pixels a unit; the glyphs of the numbers are
// handed in (256 of 8 x 8, bit 7 leftmost).
bool diff_sheet_export(std::span<const DiffCell> cells, int scale, const uint8_t (*glyphs)[8],
                       std::vector<uint8_t>& out, std::string& error);
