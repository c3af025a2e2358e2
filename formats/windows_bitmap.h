// The Windows bitmap (.bmp) of one bit a pixel: a 14-byte file header, a 40-byte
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

// A one-bit, uncompressed bitmap, bottom-up or top-down, with a core, info or later
// header. The darker palette entry is the foreground (entry 1 when both are alike).
bool windows_bitmap_import(std::span<const uint8_t> data, OneBitImage& image, std::string& error);
