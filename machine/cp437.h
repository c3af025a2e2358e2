// The PC character set (code page 437): the Unicode code point of each of its 256
// characters, for the kit's glyphs and for turning typed characters into PC ones.
#pragma once
#include <cstdint>

// 0 for character 0, which has none.
extern const uint16_t cp437_unicode[256];

// The code page 437 character of a Unicode code point; 0 when it has none.
uint8_t cp437_from_unicode(uint32_t codepoint);
