// The stored fill pattern: 32 bytes, as the library file and the course head hold it.
// One definition for the editor, the library tool and every codec in this folder.
#pragma once
#include <cstdint>

// One 16 x 16 pattern: 16 rows from the top, 2 bytes a row, the first byte holding
// the left eight pixels with its most significant bit leftmost; 1 = foreground.
struct FillPattern {
    uint8_t bytes[32];
};
static_assert(sizeof(FillPattern) == 32);

// Pixel (x, y) of a pattern, x = column from the left, y = row from the top, 0..15.
inline bool pattern_pixel(const FillPattern& pattern, int x, int y)
{
    return (pattern.bytes[2 * y + x / 8] >> (7 - x % 8)) & 1;
}

inline void set_pattern_pixel(FillPattern& pattern, int x, int y, bool on)
{
    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t& byte = pattern.bytes[2 * y + x / 8];
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// Row y as 16 bits, the leftmost pixel in bit 15.
inline uint16_t pattern_row(const FillPattern& pattern, int y)
{
    return static_cast<uint16_t>(pattern.bytes[2 * y] << 8 | pattern.bytes[2 * y + 1]);
}

inline void set_pattern_row(FillPattern& pattern, int y, uint16_t row)
{
    pattern.bytes[2 * y] = static_cast<uint8_t>(row >> 8);
    pattern.bytes[2 * y + 1] = static_cast<uint8_t>(row & 0xFF);
}
