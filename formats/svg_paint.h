// The SVG paint library: every chosen cell as a <pattern> in <defs> (16 user units square,
// userSpaceOnUse, one path of one-pixel-high runs, crisp edges), labelled for Inkscape's
// paint servers, and a labelled swatch of each so the file shows them when opened. The
// reader takes back this dialect only, not SVG at large.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/one_bit.h"

// `library` names the collection (the document's title) and begins every label
// ("LIBRARY N"); ids are fill-N. `transparent` leaves out the white background: the
// runs then have no fill of their own, so the pattern's fill colours them.
std::string svg_paint_export(const std::vector<NumberedCell>& cells, const std::string& library,
                             bool transparent);

// The path data of a cell: "M x y h w v1 h-w z" for each run of set pixels, top row first.
std::string svg_runs(const Cell& cell);

// Whether the bytes look like an SVG document.
bool is_svg(const std::vector<uint8_t>& data);

// Every pattern of an SVG written by svg_paint_export (a 16 x 16 userSpaceOnUse pattern
// of integer runs, or of 1 x 1 rectangles), in document order. Refused with `error` when
// it holds none or one drawn otherwise.
bool svg_paint_import(const std::vector<uint8_t>& data, std::vector<Cell>& cells,
                      std::string& error);
