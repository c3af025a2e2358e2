// The SVG paint library: every chosen pattern as a <pattern> in <defs> (16 user units square,
// userSpaceOnUse, one path of one-pixel-high runs, crisp edges), labelled for Inkscape's
// paint servers, and a labelled swatch of each so the file shows them when opened. The
// reader takes back this dialect only, not SVG at large.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/picture_format.h"

// `library` names the collection (the document's title) and begins every label
// ("LIBRARY NN", the number padded to `number_width` digits); the ids are pattern_id's
// ("LIBRARY-N"), unique to the library among the programs' paint files and the same in
// every export. `transparent` leaves out the white background: the runs then have no
// fill of their own, so the pattern's fill colours them.
std::string svg_paint_export(std::span<const NumberedPattern> patterns, const std::string& library,
                             bool transparent, int number_width = 1);

// The path data of a pattern: "M x y h w v1 h-w z" for each run of set pixels, top row
// first.
std::string svg_runs(const FillPattern& pattern);

// Whether the bytes look like an SVG document.
bool is_svg(std::span<const uint8_t> data);

// Every pattern of an SVG written by svg_paint_export (a 16 x 16 userSpaceOnUse pattern
// of integer runs, or of 1 x 1 rectangles), in document order. Refused with `error` when
// it holds none or one drawn otherwise.
bool svg_paint_import(std::span<const uint8_t> data, std::vector<FillPattern>& patterns,
                      std::string& error);
