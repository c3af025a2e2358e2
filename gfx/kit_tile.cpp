// The rows of a fill with a pattern 16 pixels wide (see gfx/kit_tile.h). A screen row is
// written with whole vector stores: every store but the last starts a multiple of 16
// pixels from the row's start, so it holds the pattern row at one phase (the head); the
// last one ends at the row's end, overlapping, at its own phase (the tail). Both are
// made once for every pattern row before the rows are written, so that a row is two
// loads and a few stores, as near to memset as a pattern can be. Stores are 16 pixels
// wide without AVX2, 32 with it, and 64 with AVX-512 for rows of more than 64 pixels
// (on processors that have it, 64-byte stores fill a large area as fast as memset
// does, and 32-byte ones a sixth slower); with AVX-512BW a row of up to 64 pixels is
// one masked store.
#include "gfx/kit_tile.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Without AVX2 (or off x86): each pattern row twice over in memory, so that a load at
// any phase reads 16 pixels of it; the pixels move through local arrays, which no
// store to the screen can alias, so that they stay in registers.
void tiled_rows_16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const int16_t* cells,
                   int32_t height, int32_t pr, int32_t phase)
{
    uint8_t twice[16][32];
    for (int32_t p = 0; p < height; ++p) {
        uint8_t colours[16];
        for (int32_t i = 0; i < 16; ++i)
            colours[i] = static_cast<uint8_t>(cells[16 * p + i] & 15);
        std::memcpy(twice[p], colours, 16);
        std::memcpy(twice[p] + 16, colours, 16);
    }
    const int32_t tail_phase = (phase + n - 16) & 15;
    uint8_t head[16][16], tail[16][16];
    for (int32_t p = 0; p < height; ++p) {
        std::memcpy(head[p], twice[p] + phase, 16);
        std::memcpy(tail[p], twice[p] + tail_phase, 16);
    }
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        uint8_t h[16], t[16];
        std::memcpy(h, head[pr], 16);
        std::memcpy(t, tail[pr], 16);
        for (int32_t k = 0; k + 16 < n; k += 16)
            std::memcpy(dst + k, h, 16);
        std::memcpy(dst + n - 16, t, 16);
        if (++pr == height)
            pr = 0;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The shuffle that turns a pattern row to start at column `phase`, in both halves.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i turn_to(int32_t phase)
{
    const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_and_si256(_mm256_add_epi8(iota, _mm256_set1_epi8(static_cast<char>(phase))),
                            _mm256_set1_epi8(15));
}

// The pattern rows as 16 bytes each, turned to the head's and the tail's phase: two rows
// at a time, their cells packed into bytes, put in row order and turned by one byte
// shuffle each. Rows are made in pairs, so the row after an odd height is read too; a
// grid always holds 16 rows.
struct Turned {
    alignas(32) uint8_t head[16][16];
    alignas(32) uint8_t tail[16][16];
};

[[gnu::target("avx2"), gnu::always_inline]] inline void turn_rows(Turned& out, const int16_t* cells,
                                                                  int32_t height, int32_t phase,
                                                                  int32_t tail_phase,
                                                                  bool with_tail = true)
{
    const __m256i mask = _mm256_set1_epi16(15);
    const __m256i head_turn = turn_to(phase), tail_turn = turn_to(tail_phase);
    for (int32_t p = 0; p < height; p += 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 16 * p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 16 * p + 16));
        // The pack interleaves the rows' halves; the permutation puts row p before p + 1.
        const __m256i rows = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask)), 0xD8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.head[p]),
                           _mm256_shuffle_epi8(rows, head_turn));
        if (with_tail)
            _mm256_store_si256(reinterpret_cast<__m256i*>(out.tail[p]),
                               _mm256_shuffle_epi8(rows, tail_turn));
    }
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i twice(const uint8_t* row)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

[[gnu::target("avx2")]] void tiled_rows_avx2(uint8_t* dst, int32_t stride, int32_t n, int32_t rows,
                                             const int16_t* cells, int32_t height, int32_t pr,
                                             int32_t phase)
{
    const int32_t width = n >= 32 ? 32 : 16;
    Turned turned;
    turn_rows(turned, cells, height, phase, (phase + n - width) & 15);
    if (width == 16) { // 16 to 31 pixels: a store at each end
        for (int32_t y = 0; y < rows; ++y, dst += stride) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(turned.head[pr])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(turned.tail[pr])));
            if (++pr == height)
                pr = 0;
        }
        return;
    }
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        const __m256i h = twice(turned.head[pr]), t = twice(turned.tail[pr]);
        for (int32_t k = 0; k + 32 < n; k += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), h);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), t);
        if (++pr == height)
            pr = 0;
    }
}

// With AVX-512BW a row of 16 to 64 pixels (every swatch) is one store of 64 bytes,
// masked to the row: a tenth off the whole redraw against two 32-byte stores a row.
// The masked-off bytes are neither written nor read.
[[gnu::target("avx512bw")]] void tiled_rows_masked(uint8_t* dst, int32_t stride, int32_t n,
                                                   int32_t rows, const int16_t* cells,
                                                   int32_t height, int32_t pr, int32_t phase)
{
    Turned turned;
    turn_rows(turned, cells, height, phase, phase, false);
    const __mmask64 row = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        _mm512_mask_storeu_epi8(
            dst, row,
            _mm512_maskz_broadcast_i32x4(
                0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(turned.head[pr]))));
        if (++pr == height)
            pr = 0;
    }
}

// Rows of more than 64 pixels.
[[gnu::target("avx512f")]] void tiled_rows_avx512(uint8_t* dst, int32_t stride, int32_t n,
                                                  int32_t rows, const int16_t* cells,
                                                  int32_t height, int32_t pr, int32_t phase)
{
    Turned turned;
    turn_rows(turned, cells, height, phase, (phase + n - 64) & 15);
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        // The zero-masked form: the plain one reads an undefined source, which GCC 12
        // warns of.
        const __m512i h = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(turned.head[pr])));
        const __m512i t = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(turned.tail[pr])));
        for (int32_t k = 0; k + 64 < n; k += 64)
            _mm512_storeu_si512(dst + k, h);
        _mm512_storeu_si512(dst + n - 64, t);
        if (++pr == height)
            pr = 0;
    }
}

// Asked when the program starts, before the CPU model may have been read: so read it.
const bool cpu_read = (__builtin_cpu_init(), true);
const bool have_avx2 = cpu_read && __builtin_cpu_supports("avx2");
const bool have_avx512 = cpu_read && __builtin_cpu_supports("avx512f");
const bool have_avx512bw = cpu_read && __builtin_cpu_supports("avx512bw");
#else
constexpr bool have_avx2 = false, have_avx512 = false, have_avx512bw = false;
void tiled_rows_avx2(uint8_t*, int32_t, int32_t, int32_t, const int16_t*, int32_t, int32_t, int32_t)
{} // never called
void tiled_rows_avx512(uint8_t*, int32_t, int32_t, int32_t, const int16_t*, int32_t, int32_t,
                       int32_t)
{} // never called
void tiled_rows_masked(uint8_t*, int32_t, int32_t, int32_t, const int16_t*, int32_t, int32_t,
                       int32_t)
{} // never called
#endif

int32_t widest_store = 64;

} // namespace

void limit_tile_stores(int32_t bytes)
{
    widest_store = bytes;
}

void fill_tiled16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const int16_t* cells,
                  int32_t height, int32_t first_row, int32_t phase)
{
    if (n <= 64 && have_avx512bw && widest_store >= 64)
        tiled_rows_masked(dst, stride, n, rows, cells, height, first_row, phase);
    else if (n > 64 && have_avx512 && widest_store >= 64)
        tiled_rows_avx512(dst, stride, n, rows, cells, height, first_row, phase);
    else if (have_avx2 && widest_store >= 32)
        tiled_rows_avx2(dst, stride, n, rows, cells, height, first_row, phase);
    else
        tiled_rows_16(dst, stride, n, rows, cells, height, first_row, phase);
}
