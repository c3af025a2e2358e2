// One-bit pictures as the picture readers decode them (any size, one byte a pixel), the
// rule that repeats a smaller tile (1, 2, 4 or 8 pixels a side) into a 16 x 16 pattern,
// and the small helpers the picture formats share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/fill_pattern.h"

constexpr int PATTERN_SIDE = 16;

// A decoded picture: width x height pixels, row by row from the top, 1 = set.
struct OneBitImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Whether a width x height picture can become a pattern: each side 1, 2, 4, 8 or 16.
// Otherwise `error` tells the size and what is taken.
bool tile_size_ok(int width, int height, std::string& error);

// The pattern a picture makes: itself when 16 x 16, repeated 16/width x 16/height times
// when smaller, and then `note` says so ("an 8 x 8 tile, repeated to 16 x 16"; empty
// otherwise). False with `error` for other sizes.
bool pattern_of_image(const OneBitImage& image, FillPattern& pattern, std::string& note,
                      std::string& error);

// The reading of a file of one picture: its pattern added to `out`, its note (if any)
// to `notes`. False with `error` as pattern_of_image.
bool add_pattern_of_image(const OneBitImage& image, std::vector<FillPattern>& out,
                          std::vector<std::string>& notes, std::string& error);

// Whether the pattern repeats every 8 pixels both ways (its four quarters are the same).
bool repeats_every_8(const FillPattern& pattern);

// Whether a pixel counts as set: opaque (alpha from 128) and darker than middle grey
// (luma, 0.299 R + 0.587 G + 0.114 B, below DARK_LUMA_LIMIT of 255).
constexpr int DARK_LUMA_LIMIT = 128;
bool dark_and_opaque(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha);

// Keeps printable ASCII and turns every other byte into '_', at most `limit` bytes:
// names inside files that programs read as Latin-1 or UTF-8 alike.
std::string ascii_name(const std::string& name, size_t limit);

// Text made safe inside XML character data and attribute values.
std::string xml_escaped(const std::string& text);

// The digits of the highest number of a library of `count` patterns (at least 1). Names
// pad their numbers to it, so that a list sorted by name keeps the library's order.
int number_width(size_t count);
// `number` in at least `width` digits, zeros in front: 7 in 2 is "07".
std::string padded_number(int number, int width);
// "LIBRARY NN": a pattern's name, as the programs list it.
std::string pattern_label(const std::string& library, int number, int width);
// An XML id (an NCName) for pattern `number` of a library: "VAR-1" for VAR. Anything but
// ASCII letters, digits, '-', '_' and '.' becomes '_', and '_' goes first where the name
// does not begin with a letter. The number is not padded, so the id of a pattern stays
// the same however many patterns the library has.
std::string pattern_id(const std::string& library, int number);
// What every id of the library's patterns begins with: pattern_id is it, '-' and the
// number.
std::string pattern_id_stem(const std::string& library);
