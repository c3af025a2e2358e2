// fillib's picture formats: PBM (P1 and P4, several images a file), XBM (one C array a
// pattern), 16 x 16 one-bit PNG, and the contact sheet, a PNG whose layout travels in a
// text chunk so that import can read the patterns back out of it. All of them work on
// bytes in memory; the commands do the file work.
#pragma once
#include "app/fill_records.h"
#include <cstdint>
#include <string>
#include <vector>

// A pattern with the number it has in its library (for names, labels and comments).
struct NumberedPattern {
    int number;
    FillPattern pattern;
};

// One P4 image after another, each "P4\n# fillib pattern N\n16 16\n" and 32 bytes.
std::vector<uint8_t> pbm_export(const std::vector<NumberedPattern>& patterns);
// Every image of a PBM file (P1 or P4, mixed); each must be 16 x 16.
bool pbm_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out,
                std::string& error);

// One array `NAME_N_bits` a pattern, with its NAME_N_width and NAME_N_height; `name`
// is made a C identifier. XBM puts the leftmost pixel in the lowest bit.
std::vector<uint8_t> xbm_export(const std::vector<NumberedPattern>& patterns,
                                const std::string& name);
// Every 16 x 16 array of an XBM file (X11 char arrays and X10 short arrays).
bool xbm_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out,
                std::string& error);

// A 16 x 16 one-bit PNG with a two-colour palette: index 0 white (clear), 1 black (set).
bool png_export(const FillPattern& pattern, std::vector<uint8_t>& out, std::string& error);

// The contact sheet: every pattern as a swatch tiled 2 x 2 in a frame, numbered above,
// ten to a row, each unit of the layout `scale` pixels wide.
constexpr int SHEET_MAX_SCALE = 8;
bool sheet_export(const std::vector<NumberedPattern>& patterns, int scale,
                  std::vector<uint8_t>& out, std::string& error);
// The text chunk that tells a sheet and its layout.
extern const char* const SHEET_KEYWORD; // "fillib-sheet"

// A PNG: a 16 x 16 image is one pattern (dark pixels set, transparent ones clear); a
// sheet made by sheet_export gives its patterns in order.
bool png_import(const std::vector<uint8_t>& data, std::vector<FillPattern>& out,
                std::string& error);

// Any of the formats, told by its first bytes.
bool import_patterns(const std::vector<uint8_t>& data, std::vector<FillPattern>& out,
                     std::string& error);
