// The GIMP pattern file (.pat), which Krita reads too: a 24-byte big-endian header
// (header size, version 1, width, height, bytes a pixel, the magic "GPAT"), the name with
// its closing NUL, then the pixels row by row. One pattern a file.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/one_bit.h"

// The longest name written, in bytes without the NUL (GIMP takes at most 256 with it).
constexpr size_t GIMP_PATTERN_NAME_MAX = 255;

// Depth 1 (grey: foreground 0, background 255) or, `transparent`, depth 4 (RGBA:
// foreground opaque black, background clear). Never depth 2, which Krita reads wrong.
// The name is made ASCII (Krita reads it as Latin-1) and cut to GIMP_PATTERN_NAME_MAX.
std::vector<uint8_t> gimp_pattern_export(const FillPattern& pattern, const std::string& name,
                                         bool transparent);

// Whether the bytes are a GIMP pattern (the magic at offset 20; Photoshop's .pat differs).
bool is_gimp_pattern(std::span<const uint8_t> data);

// A pattern of any depth 1 to 4; a pixel is set when it is dark and opaque. Refused
// (with `error`) when the header is not sound or the size cannot make a pattern.
bool gimp_pattern_import(std::span<const uint8_t> data, OneBitImage& image, std::string& name,
                         std::string& error);
