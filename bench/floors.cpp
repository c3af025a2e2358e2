// The floors of the benchmarks (see bench/floors.h). Each has an AVX-512 form and a
// plain one for processors without it (16-byte copies, which the compiler makes SSE2
// stores of on x86-64), chosen once; the store floor has an AVX2 form too. Off x86-64
// (or without GCC's built-ins) only the plain forms are built.
#include "bench/floors.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define FLOOR_X86_VECTORS 1
#include <immintrin.h>
#else
#define FLOOR_X86_VECTORS 0
#endif

#include "gfx/font8x8.h"

namespace {

#if FLOOR_X86_VECTORS
// The comma runs the processor detection before the query, because these constants are initialised
// before main. AVX-512BW is the feature asked for, since the swatch and glyph forms mask single
// bytes.
const bool avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw"));
const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
constexpr bool avx512 = false, avx2 = false;
#endif

// Mirrors a byte, so 0xD0 becomes 0x0B. Pattern and font bytes hold their leftmost pixel in the
// top bit, while bit 0 of a store mask governs the lowest address, which is the leftmost pixel on
// the screen.
constexpr uint8_t reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i))
            r = uint8_t(r | (1 << i));
    return r;
}

struct Reversed {
    uint8_t of[256];
};
constexpr Reversed make_reversed()
{
    Reversed r{};
    for (int b = 0; b < 256; ++b)
        r.of[b] = reversed(uint8_t(b));
    return r;
}
// Built at compile time, so the floors pay one table load a byte and no bit loop.
constexpr Reversed REVERSED = make_reversed();

#if FLOOR_X86_VECTORS
// May be called only once avx512 is known to be true. An n below 64 would make the last store
// begin before p.
[[gnu::target("avx512bw")]] void store_512(uint8_t* p, size_t n, uint8_t colour)
{
    const __m512i v = _mm512_set1_epi8(char(colour));
    // The strict comparison leaves the end to the store after the loop, even when n is a multiple
    // of 64. For n = 100 the loop writes bytes 0 to 63 and the last store 36 to 99; for n = 128
    // the two meet without overlap.
    for (size_t k = 0; k + 64 < n; k += 64)
        _mm512_storeu_si512(p + k, v);
    _mm512_storeu_si512(p + n - 64, v);
}

[[gnu::target("avx2")]] void store_256(uint8_t* p, size_t n, uint8_t colour)
{
    const __m256i v = _mm256_set1_epi8(char(colour));
    for (size_t k = 0; k + 32 < n; k += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + k), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 32), v);
}

#endif

// Needs n of at least 16; the last copy overlaps the one before it unless n is a multiple of 16.
void store_128(uint8_t* p, size_t n, uint8_t colour)
{
    uint8_t v[16];
    std::memset(v, colour, sizeof v);
    for (size_t k = 0; k + 16 < n; k += 16)
        std::memcpy(p + k, v, 16);
    std::memcpy(p + n - 16, v, 16);
}

#if FLOOR_X86_VECTORS
[[gnu::target("avx512bw")]] void pattern_512(uint8_t* screen, int32_t width, int32_t rows,
                                             const uint8_t row_colours[16][16])
{
    __m512i v[16];
    // The 16 colours of each pattern row are repeated four times across a vector. With all 16 mask
    // bits set, no lane is zeroed.
    for (int p = 0; p < 16; ++p)
        v[p] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_colours[p])));
    for (int32_t y = 0; y < rows; ++y, screen += width)
        for (int32_t k = 0; k < width; k += 64)
            _mm512_storeu_si512(screen + k, v[y & 15]);
}

#endif

void pattern_128(uint8_t* screen, int32_t width, int32_t rows, const uint8_t row_colours[16][16])
{
    for (int32_t y = 0; y < rows; ++y, screen += width) {
        // Byte stores to the screen may alias row_colours; a local copy lets the compiler keep the
        // row in a register.
        uint8_t v[16];
        std::memcpy(v, row_colours[y & 15], 16);
        for (int32_t k = 0; k < width; k += 16)
            std::memcpy(screen + k, v, 16);
    }
}

struct Swatch {
    int16_t x, y, w, h;
};
// Widths and heights are pixel counts, so 36 x 21 covers columns 10 to 45 and rows 20 to 40.
// Swatch 27 is slot 12 of the block: x = 10 + 62 * 2 = 134, y = 120.
constexpr Swatch swatch_at(int i)
{
    if (i < 15)
        return {int16_t(10 + 41 * i), 20, 36, 21};
    const int s = i - 15;
    return {int16_t(10 + 62 * (s % 10)), int16_t(s < 10 ? 70 : 120), 51, 41};
}

#if FLOOR_X86_VECTORS
[[gnu::target("avx512bw")]] void swatches_512(uint8_t* screen, int32_t stride,
                                              const uint8_t* const patterns[35], uint8_t set,
                                              uint8_t clear)
{
    const __m512i set_v = _mm512_set1_epi8(char(set)), clear_v = _mm512_set1_epi8(char(clear));
    for (int i = 0; i < 35; ++i) {
        const Swatch s = swatch_at(i);
        const uint8_t* bits = patterns[i];
        // The pattern is anchored at the screen's origin, not at the swatch: swatch 1 starts at x
        // = 51, so its first pixel takes pattern column 3.
        const int phase = s.x & 15;
        uint64_t masks[16];
        for (int p = 0; p < 16; ++p) {
            const uint32_t m =
                REVERSED.of[bits[2 * p]] | (uint32_t{REVERSED.of[bits[2 * p + 1]]} << 8);
            // Turns the 16 columns right by the phase, so that bit 0 is the swatch's first pixel,
            // then repeats them over 64 bits. At phase 0 the left shift is by 16 and the mask
            // drops all of it.
            masks[p] = (((m >> phase) | (m << (16 - phase))) & 0xFFFF) * 0x0001000100010001ull;
        }
        // Both widths, 36 and 51, are below 64, so the shift is defined and one store covers a
        // row. Bytes beyond the swatch stay untouched.
        const __mmask64 row = (__mmask64{1} << s.w) - 1;
        uint8_t* dst = screen + size_t(s.y) * stride + s.x;
        for (int y = s.y; y < s.y + s.h; ++y, dst += stride)
            _mm512_mask_storeu_epi8(dst, row,
                                    _mm512_mask_blend_epi8(masks[y & 15], clear_v, set_v));
    }
}

#endif

// Without AVX-512: each swatch's 16 rows made as 16 bytes each, turned to the phase, then
// stored 16 bytes at a time, the last store overlapping.
void swatches_128(uint8_t* screen, int32_t stride, const uint8_t* const patterns[35], uint8_t set,
                  uint8_t clear)
{
    for (int i = 0; i < 35; ++i) {
        const Swatch s = swatch_at(i);
        const uint8_t* bits = patterns[i];
        alignas(16) uint8_t head[16][16], tail[16][16];
        // The last 16 pixels need their own phase: a swatch at x = 10, 51 wide, has its tail at x
        // = 45, phase 13.
        const int phase = s.x & 15, tail_phase = (s.x + s.w - 16) & 15;
        for (int p = 0; p < 16; ++p) {
            const uint32_t r = (uint32_t{bits[2 * p]} << 8) | bits[2 * p + 1];
            for (int c = 0; c < 16; ++c) {
                head[p][c] = (r & (0x8000u >> ((phase + c) & 15))) ? set : clear;
                tail[p][c] = (r & (0x8000u >> ((tail_phase + c) & 15))) ? set : clear;
            }
        }
        uint8_t* dst = screen + size_t(s.y) * stride + s.x;
        for (int y = s.y; y < s.y + s.h; ++y, dst += stride) {
            uint8_t h[16];
            std::memcpy(h, head[y & 15], 16);
            // The pattern repeats every 16 pixels, so the same head serves each step. At width 51
            // it is stored at 0, 16 and 32, and the tail at 35 rewrites 13 pixels with the same
            // colours.
            for (int k = 0; k + 16 < s.w; k += 16)
                std::memcpy(dst + k, h, 16);
            std::memcpy(dst + s.w - 16, tail[y & 15], 16);
        }
    }
}

#if FLOOR_X86_VECTORS
[[gnu::target("avx512bw")]] void glyphs_512(uint8_t* screen, int32_t stride, const char* text,
                                            int32_t count, int32_t x, int32_t y, uint8_t fg,
                                            uint8_t bg)
{
    const __m512i fg_v = _mm512_set1_epi8(char(fg)), bg_v = _mm512_set1_epi8(char(bg));
    // y is the bottom row of the glyphs, so drawing starts seven rows higher.
    uint8_t* row = screen + size_t(y - 7) * stride + x;
    for (int gy = 0; gy < 8; ++gy, row += stride)
        for (int c0 = 0; c0 < count; c0 += 8) {
            const int k = count - c0 < 8 ? count - c0 : 8;
            uint64_t set = 0;
            // Each glyph gives one byte of the mask, a bit a pixel. The cast to uint8_t keeps
            // characters above 127 from becoming negative indexes where char is signed.
            for (int j = 0; j < k; ++j)
                set |= uint64_t{REVERSED.of[font8x8[uint8_t(text[c0 + j])][gy]]} << (8 * j);
            // A full group is a case of its own because shifting a 64-bit value by 64 is
            // undefined. Ten characters make one full store, then one with k = 2 and the mask
            // 0xFFFF.
            const __mmask64 cells = k == 8 ? ~__mmask64{0} : (__mmask64{1} << (8 * k)) - 1;
            _mm512_mask_storeu_epi8(row + 8 * c0, cells, _mm512_mask_blend_epi8(set, bg_v, fg_v));
        }
}

#endif

// Without AVX-512: a glyph row as one 8-byte blend.
void glyphs_64(uint8_t* screen, int32_t stride, const char* text, int32_t count, int32_t x,
               int32_t y, uint8_t fg, uint8_t bg)
{
    // The multiplication copies the colour into all eight bytes: 0x0F becomes 0x0F0F0F0F0F0F0F0F.
    const uint64_t f = 0x0101010101010101ull * fg, b = 0x0101010101010101ull * bg;
    uint8_t* row = screen + size_t(y - 7) * stride + x;
    for (int gy = 0; gy < 8; ++gy, row += stride)
        for (int i = 0; i < count; ++i) {
            const uint8_t bits = REVERSED.of[font8x8[uint8_t(text[i])][gy]];
            uint64_t mask = 0;
            // Widens each glyph bit to a whole byte, so bits 0x05 give the mask 0xFF00FF. In
            // little-endian order bit 0 lands at the lowest address, the leftmost pixel.
            for (int j = 0; j < 8; ++j)
                if (bits & (1 << j))
                    mask |= uint64_t{0xFF} << (8 * j);
            const uint64_t v = (f & mask) | (b & ~mask);
            std::memcpy(row + 8 * i, &v, 8);
        }
}

} // namespace

// "AVX2" describes store_floor alone; without AVX-512 the pattern and swatch floors copy 16 bytes
// at a time and the glyph floor 8.
const char* floor_stores()
{
#if FLOOR_X86_VECTORS
    return avx512 ? "AVX-512" : avx2 ? "AVX2" : "SSE2";
#else
    return "plain 16-byte";
#endif
}

// Callers must keep n at 64 or more whatever the processor, as the form is chosen at run time and
// the widest one needs it.
void store_floor(uint8_t* p, size_t n, uint8_t colour)
{
#if FLOOR_X86_VECTORS
    if (avx512)
        return store_512(p, n, colour);
    if (avx2)
        return store_256(p, n, colour);
#endif
    store_128(p, n, colour);
}

void pattern_floor(uint8_t* screen, int32_t width, int32_t rows, const uint8_t row_colours[16][16])
{
#if FLOOR_X86_VECTORS
    if (avx512)
        return pattern_512(screen, width, rows, row_colours);
#endif
    pattern_128(screen, width, rows, row_colours);
}

void swatch_floor(uint8_t* screen, int32_t stride, const uint8_t* const patterns[35], uint8_t set,
                  uint8_t clear)
{
#if FLOOR_X86_VECTORS
    if (avx512)
        return swatches_512(screen, stride, patterns, set, clear);
#endif
    swatches_128(screen, stride, patterns, set, clear);
}

void glyph_floor(uint8_t* screen, int32_t stride, const char* text, int32_t count, int32_t x,
                 int32_t y, uint8_t fg, uint8_t bg)
{
#if FLOOR_X86_VECTORS
    if (avx512)
        return glyphs_512(screen, stride, text, count, x, y, fg, bg);
#endif
    glyphs_64(screen, stride, text, count, x, y, fg, bg);
}
