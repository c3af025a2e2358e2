// Text at natural size with AVX-512BW (see gfx/kit_text.h). Eight glyphs' rows make one
// 64-pixel row: their bits, each byte reversed so that the leftmost pixel comes first,
// are a 64-bit mask that chooses foreground or background byte by byte in one blend,
// written with one store (masked for the last glyphs of a run, and for transparent text,
// where only the set pixels are written).
#include "gfx/kit_text.h"

#include <array>

#include "gfx/cpu_features.h"

#if KIT_X86_VECTORS
#include <immintrin.h>
#endif

#include "gfx/font8x8.h"

namespace {

#if KIT_X86_VECTORS
// Each byte with its bits in the opposite order: bit 7 (the leftmost pixel) to bit 0.
constexpr std::array<uint8_t, 256> make_reversed()
{
    std::array<uint8_t, 256> r{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i))
                r[b] = static_cast<uint8_t>(r[b] | (1 << i));
    return r;
}
constexpr std::array<uint8_t, 256> REVERSED = make_reversed();

[[gnu::target("avx512bw")]] void glyph_rows(uint8_t* p, int32_t stride, const char* text,
                                            int32_t count, int32_t first, int32_t last, uint8_t fg,
                                            uint8_t bg, bool opaque)
{
    const __m512i fgv = _mm512_set1_epi8(static_cast<char>(fg));
    const __m512i bgv = _mm512_set1_epi8(static_cast<char>(bg));
    for (int32_t gy = first; gy < last; ++gy, p += stride) {
        for (int32_t c0 = 0; c0 < count; c0 += 8) {
            const int32_t k = count - c0 < 8 ? count - c0 : 8;
            uint64_t set = 0;
            for (int32_t j = 0; j < k; ++j)
                set |= uint64_t{REVERSED[font8x8[static_cast<uint8_t>(text[c0 + j])][gy]]}
                       << (8 * j);
            uint8_t* at = p + 8 * c0;
            if (!opaque)
                _mm512_mask_storeu_epi8(at, set, fgv);
            else if (k == 8)
                _mm512_storeu_si512(at, _mm512_mask_blend_epi8(set, bgv, fgv));
            else
                _mm512_mask_storeu_epi8(at, (__mmask64{1} << (8 * k)) - 1,
                                        _mm512_mask_blend_epi8(set, bgv, fgv));
        }
    }
}

#else
void glyph_rows(uint8_t*, int32_t, const char*, int32_t, int32_t, int32_t, uint8_t, uint8_t, bool)
{} // never called
#endif

bool vectors_allowed = true;

} // namespace

void use_text_vectors(bool use)
{
    vectors_allowed = use;
}

bool draw_glyph_rows_avx512(uint8_t* p, int32_t stride, const char* text, int32_t count,
                            int32_t first, int32_t last, uint8_t fg, uint8_t bg, bool opaque)
{
    if (!cpu_has_avx512bw || !vectors_allowed)
        return false;
    glyph_rows(p, stride, text, count, first, last, fg, bg, opaque);
    return true;
}
