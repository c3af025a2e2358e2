// The kit's packing of saved rows (see gfx/kit_pack.h), with SSE2 and AVX2 where the
// processor has them, and AVX-512BW for rows of 128 pixels or more and, masked, for
// shorter ones.
#include "gfx/kit_pack.h"

#include <algorithm>

#include "gfx/cpu_features.h"

#if KIT_X86_VECTORS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Saved rows hold two pixels a byte, the left one in the high nibble. Packing and
// unpacking are most of what a window costs, so they go 32 pixels at a time with SSE2
// (which every x86-64 processor has), 64 with AVX2 where the processor has it, and a
// row's last 32 or 64 are done again, overlapping, in place of a slow tail.
#ifdef __SSE2__
void pack32(uint8_t* dst, const uint8_t* pixels)
{
    const __m128i nibble = _mm_set1_epi8(15);
    __m128i half[2];
    for (int i = 0; i < 2; ++i) {
        // A 16-bit lane holds the left pixel in its low byte and the right one in its
        // high byte; the left one shifted to the top nibble makes the high byte the
        // packed pair, which then moves down to be packed into bytes.
        const __m128i v = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i)), nibble);
        half[i] = _mm_srli_epi16(_mm_or_si128(_mm_slli_epi16(v, 12), v), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(half[0], half[1]));
}

void unpack32(uint8_t* pixels, const uint8_t* src)
{
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i left = _mm_and_si128(_mm_srli_epi16(v, 4), nibble),
                  right = _mm_and_si128(v, nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi8(left, right));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16), _mm_unpackhi_epi8(left, right));
}
#else
void pack32(uint8_t* dst, const uint8_t* pixels)
{
    for (int k = 0; k < 16; ++k)
        dst[k] = static_cast<uint8_t>(((pixels[2 * k] & 15) << 4) | (pixels[2 * k + 1] & 15));
}

void unpack32(uint8_t* pixels, const uint8_t* src)
{
    for (int k = 0; k < 16; ++k) {
        pixels[2 * k] = static_cast<uint8_t>(src[k] >> 4);
        pixels[2 * k + 1] = static_cast<uint8_t>(src[k] & 15);
    }
}
#endif

#if KIT_X86_VECTORS
[[gnu::target("avx2")]] void pack64(uint8_t* dst, const uint8_t* pixels)
{
    const __m256i nibble = _mm256_set1_epi8(15);
    __m256i half[2];
    for (int i = 0; i < 2; ++i) {
        const __m256i v = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32 * i)), nibble);
        half[i] = _mm256_srli_epi16(_mm256_or_si256(_mm256_slli_epi16(v, 12), v), 8);
    }
    // The pack works within 128-bit halves; the permutation puts the quarters in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8));
}

[[gnu::target("avx2")]] void unpack64(uint8_t* pixels, const uint8_t* src)
{
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i v =
        _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), 0xD8);
    const __m256i left = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble),
                  right = _mm256_and_si256(v, nibble);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_unpacklo_epi8(left, right));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), _mm256_unpackhi_epi8(left, right));
}

[[gnu::target("avx2")]] void pack_row_avx2(uint8_t* dst, const uint8_t* pixels, int32_t pairs)
{
    for (int32_t j = 0; j + 32 <= pairs; j += 32)
        pack64(dst + j, pixels + 2 * j);
    pack64(dst + pairs - 32, pixels + 2 * (pairs - 32));
}

[[gnu::target("avx2")]] void unpack_row_avx2(uint8_t* pixels, const uint8_t* src, int32_t pairs)
{
    for (int32_t j = 0; j + 32 <= pairs; j += 32)
        unpack64(pixels + 2 * j, src + j);
    unpack64(pixels + 2 * (pairs - 32), src + pairs - 32);
}

// With AVX-512BW, 128 pixels at a time: the pair in a 16-bit lane becomes its packed
// byte in the lane's low half, and one narrowing takes the low halves in order (no
// permutation, as the 256-bit pack needs); unpacking widens each byte to a lane first.
[[gnu::target("avx512bw")]] void pack128(uint8_t* dst, const uint8_t* pixels)
{
    const __m512i nibble = _mm512_set1_epi8(15);
    for (int i = 0; i < 2; ++i) {
        const __m512i v = _mm512_and_si512(_mm512_loadu_si512(pixels + 64 * i), nibble);
        const __m512i pair = _mm512_or_si512(_mm512_slli_epi16(v, 4), _mm512_srli_epi16(v, 8));
        // The zero-masked narrowing: the plain one reads an undefined source, which GCC
        // 12 warns of.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * i),
                            _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, pair));
    }
}

[[gnu::target("avx512bw")]] void unpack128(uint8_t* pixels, const uint8_t* src)
{
    const __m512i nibble = _mm512_set1_epi16(15);
    for (int i = 0; i < 2; ++i) {
        const __m512i b = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * i)));
        const __m512i pair = _mm512_or_si512(_mm512_srli_epi16(b, 4),
                                             _mm512_slli_epi16(_mm512_and_si512(b, nibble), 8));
        _mm512_storeu_si512(pixels + 64 * i, pair);
    }
}

// Whole rectangles' rows in one call each, so that the choice of instructions is made
// once, not once a row: rows of at least 128 pixels (64 pairs).
[[gnu::target("avx512bw")]] void pack_rows_avx512(uint8_t* dst, const uint8_t* pixels,
                                                  int32_t stride, int32_t pairs, bool odd,
                                                  int32_t row_bytes, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y, dst += row_bytes, pixels += stride) {
        for (int32_t j = 0; j + 64 < pairs; j += 64)
            pack128(dst + j, pixels + 2 * j);
        pack128(dst + pairs - 64, pixels + 2 * (pairs - 64));
        if (odd)
            dst[pairs] = static_cast<uint8_t>((pixels[2 * pairs] & 15) << 4);
    }
}

[[gnu::target("avx512bw")]] void unpack_rows_avx512(uint8_t* pixels, int32_t stride,
                                                    const uint8_t* src, int32_t pairs, bool odd,
                                                    int32_t row_bytes, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y, src += row_bytes, pixels += stride) {
        for (int32_t j = 0; j + 64 < pairs; j += 64)
            unpack128(pixels + 2 * j, src + j);
        unpack128(pixels + 2 * (pairs - 64), src + pairs - 64);
        if (odd)
            pixels[2 * pairs] = static_cast<uint8_t>(src[pairs] >> 4);
    }
}

// The masks of a row of 1 to 128 pixels: of its pixels, in two vectors of 64, and of
// its saved bytes, in two of 32.
struct ShortRow {
    uint64_t pixels[2];
    uint32_t bytes[2];
};

constexpr uint64_t low_bits64(int32_t n)
{
    return n >= 64 ? ~uint64_t{0} : n <= 0 ? 0 : (uint64_t{1} << n) - 1;
}

ShortRow short_row(int32_t count)
{
    const int32_t bytes = (count + 1) / 2;
    return {{low_bits64(count), low_bits64(count - 64)},
            {static_cast<uint32_t>(low_bits64(std::min(bytes, 32))),
             static_cast<uint32_t>(low_bits64(std::min(bytes - 32, 32)))}};
}

// A row of 1 to 128 pixels in one pass: the loads are masked to the row (the pixels
// beyond it read as 0, which makes an odd last pixel's low nibble 0), and the stores to
// its bytes, so that neither reaches past the row.
[[gnu::target("avx512bw,avx512vl")]] void pack_short_rows_avx512(uint8_t* dst,
                                                                 const uint8_t* pixels,
                                                                 int32_t stride, int32_t count,
                                                                 int32_t row_bytes, int32_t rows)
{
    const __m512i nibble = _mm512_set1_epi8(15);
    const ShortRow m = short_row(count);
    for (int32_t y = 0; y < rows; ++y, dst += row_bytes, pixels += stride)
        for (int i = 0; i < 2; ++i) {
            const __m512i v =
                _mm512_and_si512(_mm512_maskz_loadu_epi8(m.pixels[i], pixels + 64 * i), nibble);
            const __m512i pair = _mm512_or_si512(_mm512_slli_epi16(v, 4), _mm512_srli_epi16(v, 8));
            _mm256_mask_storeu_epi8(dst + 32 * i, m.bytes[i],
                                    _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, pair));
        }
}

[[gnu::target("avx512bw,avx512vl")]] void unpack_short_rows_avx512(uint8_t* pixels, int32_t stride,
                                                                   const uint8_t* src,
                                                                   int32_t count, int32_t row_bytes,
                                                                   int32_t rows)
{
    const __m512i nibble = _mm512_set1_epi16(15);
    const ShortRow m = short_row(count);
    for (int32_t y = 0; y < rows; ++y, src += row_bytes, pixels += stride)
        for (int i = 0; i < 2; ++i) {
            const __m512i b =
                _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m.bytes[i], src + 32 * i));
            _mm512_mask_storeu_epi8(
                pixels + 64 * i, m.pixels[i],
                _mm512_or_si512(_mm512_srli_epi16(b, 4),
                                _mm512_slli_epi16(_mm512_and_si512(b, nibble), 8)));
        }
}

#else
void pack_short_rows_avx512(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t) {
} // never called
void unpack_short_rows_avx512(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t) {
} // never called
void pack_row_avx2(uint8_t*, const uint8_t*, int32_t) {}   // never called
void unpack_row_avx2(uint8_t*, const uint8_t*, int32_t) {} // never called
void pack_rows_avx512(uint8_t*, const uint8_t*, int32_t, int32_t, bool, int32_t, int32_t) {}
void unpack_rows_avx512(uint8_t*, int32_t, const uint8_t*, int32_t, bool, int32_t, int32_t) {}
#endif

int32_t widest_vector = 64;

bool avx512_allowed()
{
    return cpu_has_avx512bw && widest_vector >= 64;
}

bool short_rows_allowed(int32_t count)
{
    return count <= 128 && cpu_has_avx512bw && cpu_has_avx512vl && widest_vector >= 64;
}

} // namespace

void limit_pack_vectors(int32_t bytes)
{
    widest_vector = bytes;
}

void pack_pixels(uint8_t* dst, const uint8_t* pixels, int32_t count)
{
    const int32_t pairs = count / 2;
    if (pairs >= 32 && cpu_has_avx2 && widest_vector >= 32) {
        pack_row_avx2(dst, pixels, pairs);
    } else if (pairs >= 16) {
        for (int32_t j = 0; j + 16 <= pairs; j += 16)
            pack32(dst + j, pixels + 2 * j);
        pack32(dst + pairs - 16, pixels + 2 * (pairs - 16));
    } else {
        for (int32_t j = 0; j < pairs; ++j)
            dst[j] = static_cast<uint8_t>(((pixels[2 * j] & 15) << 4) | (pixels[2 * j + 1] & 15));
    }
    if (count & 1)
        dst[pairs] = static_cast<uint8_t>((pixels[count - 1] & 15) << 4);
}

void unpack_pixels(uint8_t* pixels, const uint8_t* src, int32_t count)
{
    const int32_t pairs = count / 2;
    if (pairs >= 32 && cpu_has_avx2 && widest_vector >= 32) {
        unpack_row_avx2(pixels, src, pairs);
    } else if (pairs >= 16) {
        for (int32_t j = 0; j + 16 <= pairs; j += 16)
            unpack32(pixels + 2 * j, src + j);
        unpack32(pixels + 2 * (pairs - 16), src + pairs - 16);
    } else {
        for (int32_t j = 0; j < pairs; ++j) {
            pixels[2 * j] = static_cast<uint8_t>(src[j] >> 4);
            pixels[2 * j + 1] = static_cast<uint8_t>(src[j] & 15);
        }
    }
    if (count & 1)
        pixels[count - 1] = static_cast<uint8_t>(src[pairs] >> 4);
}

void pack_rows(uint8_t* dst, int32_t row_bytes, const uint8_t* pixels, int32_t stride,
               int32_t count, int32_t rows)
{
    const int32_t pairs = count / 2;
    if (short_rows_allowed(count)) {
        pack_short_rows_avx512(dst, pixels, stride, count, row_bytes, rows);
        return;
    }
    if (pairs >= 64 && avx512_allowed()) {
        pack_rows_avx512(dst, pixels, stride, pairs, count & 1, row_bytes, rows);
        return;
    }
    for (int32_t y = 0; y < rows; ++y, dst += row_bytes, pixels += stride)
        pack_pixels(dst, pixels, count);
}

void unpack_rows(uint8_t* pixels, int32_t stride, const uint8_t* src, int32_t row_bytes,
                 int32_t count, int32_t rows)
{
    const int32_t pairs = count / 2;
    if (short_rows_allowed(count)) {
        unpack_short_rows_avx512(pixels, stride, src, count, row_bytes, rows);
        return;
    }
    if (pairs >= 64 && avx512_allowed()) {
        unpack_rows_avx512(pixels, stride, src, pairs, count & 1, row_bytes, rows);
        return;
    }
    for (int32_t y = 0; y < rows; ++y, src += row_bytes, pixels += stride)
        unpack_pixels(pixels, src, count);
}
