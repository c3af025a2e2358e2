// The Windows bitmap (.bmp). Written: one bit a pixel, a 14-byte file header, a 40-byte
// BITMAPINFOHEADER, a two-colour palette and the rows bottom-up, each padded to 4 bytes.
// Little-endian throughout.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/one_bit.h"

// 16 x 16, 126 bytes: palette entry 0 white (background), entry 1 black (foreground), so
// each row is the pattern's two bytes and two bytes of padding.
std::vector<uint8_t> windows_bitmap_export(const FillPattern& pattern);

// Whether the bytes begin as a Windows bitmap does ("BM").
bool is_windows_bitmap(std::span<const uint8_t> data);

// An uncompressed bitmap of 1, 4 or 8 bits a pixel (a palette) or of 16, 24 or 32 (colour
// bit fields, alpha where a mask gives it), bottom-up or top-down, with a core, info or
// later header. Of a one-bit bitmap the darker palette entry is the foreground (entry 1
// when both are alike); of one whose pixels hold two colours, the darker (the opaque one
// where only one is), exactly; of one of more colours, pixels darker than middle grey
// and at least half opaque, as a PNG's, and `note` says so and names the threshold.
bool windows_bitmap_import(std::span<const uint8_t> data, OneBitImage& image, std::string& note,
                           std::string& error);
