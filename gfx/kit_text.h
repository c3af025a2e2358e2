// Private to the kit (gfx/kit.cpp): text at natural size a screen row at a time with
// AVX-512BW, where the processor has it. The program calls draw_text; nothing outside
// the kit and its unit tests includes this header.
#pragma once
#include <cstdint>

// Draws glyph rows first .. last - 1 (0..8) of the `count` characters of `text` side by
// side, eight pixels each, the first glyph's row `first` at `p` and each row `stride`
// bytes after the one before: foreground where a glyph's bit is set, elsewhere the
// background when `opaque`, else what is there. False, with nothing drawn, on a
// processor without AVX-512BW.
bool draw_glyph_rows_avx512(uint8_t* p, int32_t stride, const char* text, int32_t count,
                            int32_t first, int32_t last, uint8_t fg, uint8_t bg, bool opaque);

// Whether draw_glyph_rows_avx512 may use AVX-512BW (the default: where the processor has
// it). For tests, so that the kit's own rows are checked on any processor.
void use_text_vectors(bool use);
