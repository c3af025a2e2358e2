// Hand-made and pseudo-random patterns shared by fillib's unit tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "tools/fillib/pattern_ops.h"

inline FillPattern blank_pattern()
{
    FillPattern p = {};
    return p;
}

// A pattern with exactly the pixels (x, y) listed.
inline FillPattern pixels(std::initializer_list<std::pair<int, int>> set)
{
    FillPattern p = blank_pattern();
    for (auto [x, y] : set)
        set_pattern_pixel(p, x, y, true);
    return p;
}

// A pattern from its 16 rows, leftmost pixel in bit 15.
inline FillPattern rows(std::initializer_list<uint16_t> list)
{
    FillPattern p = blank_pattern();
    int y = 0;
    for (uint16_t r : list)
        set_pattern_row(p, y++, r);
    return p;
}

// Pseudo-random bytes: no symmetry, shift or inversion maps one of these onto itself
// or onto another seed's pattern.
inline FillPattern noise(uint32_t seed)
{
    FillPattern p;
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& b : p.bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return p;
}

inline bool operator==(const FillPattern& a, const FillPattern& b)
{
    return same_pattern(a, b);
}
