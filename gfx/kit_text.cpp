// Text at natural size with AVX-512BW (see gfx/kit_text.h). Eight glyphs' rows make one
// 64-pixel row: their bits, each byte reversed so that the leftmost pixel comes first,
// are a 64-bit mask that chooses foreground or background byte by byte in one blend,
// written with one store (masked for the last glyphs of a run, and for transparent text,
// where only the set pixels are written).
#include "gfx/kit_text.h"

#include <array>
#include <cstring>

#include "gfx/cpu_features.h"

#if KIT_X86_VECTORS
#include <immintrin.h>
#endif

#include "gfx/font8x8.h"

namespace {

#if KIT_X86_VECTORS
// A lane of 16 bytes repeated in all four lanes of a vector.
struct Lanes {
    alignas(64) uint8_t bytes[64];
};
constexpr Lanes four_lanes(const std::array<uint8_t, 16>& lane)
{
    Lanes l{};
    for (int i = 0; i < 64; ++i)
        l.bytes[i] = lane[i % 16];
    return l;
}
// Nibble n with its bits reversed, in the high nibble and in the low one.
constexpr Lanes REV_LOW = four_lanes({0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90,
                                      0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0});
constexpr Lanes REV_HIGH =
    four_lanes({0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF});
// Two glyphs' qwords interleaved: byte 2 gy + i = row gy of glyph i.
constexpr Lanes PAIRS = four_lanes({0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15});

// The row masks of up to eight glyphs at once: masks[gy] holds, byte j, row gy of glyph
// j with its bits reversed. The glyphs' eight rows are loaded as one qword each, the
// bytes' bits reversed a nibble at a time by table, the bytes of glyphs 2L and 2L + 1
// interleaved in lane L (one shuffle), then the pairs gathered row by row across the
// lanes (one word permute): 8 x 8 bytes turned in four instructions, not 64 lookups.
[[gnu::target("avx512bw")]] void glyph_masks(uint64_t masks[8], const char* text, int32_t k)
{
    alignas(64) uint64_t glyphs[8] = {};
    for (int32_t j = 0; j < k; ++j)
        std::memcpy(&glyphs[j], font8x8[static_cast<uint8_t>(text[j])], 8);
    const __m512i v = _mm512_load_si512(glyphs);
    const __m512i rev_low = _mm512_load_si512(REV_LOW.bytes);
    const __m512i rev_high = _mm512_load_si512(REV_HIGH.bytes);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i reversed = _mm512_or_si512(
        _mm512_shuffle_epi8(rev_low, _mm512_and_si512(v, nibble)),
        _mm512_shuffle_epi8(rev_high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
    // In each lane L: byte 2 gy + i = row gy of glyph 2 L + i.
    const __m512i pairs = _mm512_shuffle_epi8(reversed, _mm512_load_si512(PAIRS.bytes));
    // Word 4 gy + L of the result = word gy of lane L (listed from word 31 down).
    const __m512i rows = _mm512_permutexvar_epi16(
        _mm512_set_epi16(31, 23, 15, 7, 30, 22, 14, 6, 29, 21, 13, 5, 28, 20, 12, 4, 27, 19, 11, 3,
                         26, 18, 10, 2, 25, 17, 9, 1, 24, 16, 8, 0),
        pairs);
    _mm512_storeu_si512(masks, rows);
}

[[gnu::target("avx512bw")]] void glyph_rows(uint8_t* p, int32_t stride, const char* text,
                                            int32_t count, int32_t first, int32_t last, uint8_t fg,
                                            uint8_t bg, bool opaque)
{
    const __m512i fgv = _mm512_set1_epi8(static_cast<char>(fg));
    const __m512i bgv = _mm512_set1_epi8(static_cast<char>(bg));
    for (int32_t c0 = 0; c0 < count; c0 += 8) {
        const int32_t k = count - c0 < 8 ? count - c0 : 8;
        uint64_t masks[8];
        glyph_masks(masks, text + c0, k);
        const __mmask64 cells = k == 8 ? ~__mmask64{0} : (__mmask64{1} << (8 * k)) - 1;
        uint8_t* at = p + 8 * c0;
        for (int32_t gy = first; gy < last; ++gy, at += stride) {
            if (!opaque)
                _mm512_mask_storeu_epi8(at, masks[gy], fgv);
            else if (k == 8)
                _mm512_storeu_si512(at, _mm512_mask_blend_epi8(masks[gy], bgv, fgv));
            else
                _mm512_mask_storeu_epi8(at, cells, _mm512_mask_blend_epi8(masks[gy], bgv, fgv));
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
