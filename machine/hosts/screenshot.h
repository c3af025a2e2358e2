// Screenshots: the framebuffer as a palette PNG, one pixel per framebuffer pixel,
// the 16 EGA/VGA default colours in palette order.
#pragma once
#include <cstdint>
#include <string>

// The 16 colours of the EGA/VGA default palette, as RGB.
extern const uint8_t ega_palette[16][3];

bool write_screenshot(const char* host_path, std::string& error);
