// Screenshots: the framebuffer as a palette PNG, one pixel per framebuffer pixel,
// the 16 EGA/VGA default colours in palette order; or a window's picture as shown.
#pragma once
#include <cstdint>
#include <string>

// The 16 colours of the EGA/VGA default palette, as RGB.
inline constexpr uint8_t ega_palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool write_screenshot(const char* host_path, std::string& error);

// The picture as a window shows it: `width` x `height` pixels of 3 bytes (red, green,
// blue), rows top down, as an RGB PNG. Written as write_screenshot writes.
bool write_rgb_screenshot(const char* host_path, int width, int height, const uint8_t* rgb,
                          std::string& error);
