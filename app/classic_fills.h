// The fifteen classic fills of a new course (fillib init, and the first installation
// that filledit --open makes), shared with the application icon.
#pragma once

constexpr int CLASSIC_FILL_COUNT = 15;

// Whether pixel (c, r), 0..15 each, of classic fill `which` (0..14) is set.
// 0 solid, 1 50% grey, 2 horizontal and 3 vertical lines, 4 and 5 diagonals, 6 grid,
// 7 cross-hatch, 8 25% and 9 75% grey, 10 dots, 11 bricks, 12 zigzag,
// 13 basket weave, 14 diamonds.
bool classic_fill_pixel(int which, int c, int r);
