// The fifteen classic fills of the demo course, pixel by pixel: solid, greys, lines,
// hatches, bricks, weaves and diamonds.
#include "app/classic_fills.h"

bool classic_fill_pixel(int which, int c, int r)
{
    const int c8 = c % 8, r8 = r % 8;
    switch (which) {
    case 0:
        return true; // solid
    case 1:
        return (c + r) % 2 == 0; // 50% grey
    case 2:
        return r % 4 == 0; // horizontal lines
    case 3:
        return c % 4 == 0; // vertical lines
    case 4:
        return (c + r) % 8 == 7; // diagonal /
    case 5:
        return (c - r + 16) % 8 == 0; // diagonal \ .
    case 6:
        return r8 == 0 || c8 == 0; // grid
    case 7:
        return (c + r) % 8 == 7 || (c - r + 16) % 8 == 0; // cross-hatch
    case 8:
        return (r % 2 == 0) ? c % 4 == 0 : c % 4 == 2; // 25% grey
    case 9:
        return !((r % 2 == 0) ? c % 4 == 0 : c % 4 == 2); // 75% grey
    case 10:
        return r % 4 == 0 && c % 4 == 0; // dots
    case 11:
        return r8 == 0 || r8 == 4 || (r8 < 4 ? c8 == 0 : c8 == 4); // bricks
    case 12:
        return c8 == (r8 < 4 ? r8 : 7 - r8) + 2; // zigzag
    case 13: {                                   // basket weave
        const bool across = ((c / 8) + (r / 8)) % 2 == 0;
        return across ? r8 % 3 == 0 : c8 % 3 == 0;
    }
    default: { // diamonds
        const int dx = c8 - 4 < 0 ? 4 - c8 : c8 - 4;
        const int dy = r8 - 4 < 0 ? 4 - r8 : r8 - 4;
        return dx + dy == 4;
    }
    }
}
