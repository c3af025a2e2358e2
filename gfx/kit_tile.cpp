// The rows of fills (see gfx/kit_tile.h). A screen row of a pattern 16 pixels wide is
// written with whole vector stores: every store but the last starts a multiple of 16
// pixels from the row's start, so it holds the pattern row at one phase (the head); the
// last one ends at the row's end, overlapping, at its own phase (the tail). Both are
// made once for every pattern row before the rows are written, so that a row is two
// loads and a few stores, as near to the store loop of a solid fill as a pattern can be.
// Stores are 16 pixels wide without AVX2, 32 with it, and 64 with AVX-512 for rows of
// more than 64 pixels; with AVX-512BW a row of up to 64 pixels is one masked store. A
// pattern of two colours given as bits (a swatch) is expanded inside the fill: with
// AVX-512BW each row's bits are the mask of one blend of the two colours, and no grid of
// cells is made or read.
#include "gfx/kit_tile.h"

#include <cstring>

#include "gfx/cpu_features.h"

#if KIT_X86_VECTORS
#include <immintrin.h>
#endif

namespace {

int32_t widest_store = 64;

void bits16_turned(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const uint8_t* bits,
                   BitsFill fill);

// The pattern rows as 16 bytes each, turned to the head's and the tail's phase.
struct Turned {
    alignas(32) uint8_t head[16][16];
    alignas(32) uint8_t tail[16][16];
};

// A pattern row of 16 colours, turned to start at column `phase`.
void turn_row(uint8_t* out, const uint8_t* colours, int32_t phase)
{
    for (int32_t i = 0; i < 16; ++i)
        out[i] = colours[(phase + i) & 15];
}

// Without AVX2: the rows of a grid of cells, a cell at a time.
void turn_cells_plain(Turned& out, const int16_t* cells, int32_t height, int32_t phase,
                      int32_t tail_phase)
{
    for (int32_t p = 0; p < height; ++p) {
        uint8_t colours[16];
        for (int32_t i = 0; i < 16; ++i)
            colours[i] = static_cast<uint8_t>(cells[16 * p + i] & 15);
        turn_row(out.head[p], colours, phase);
        turn_row(out.tail[p], colours, tail_phase);
    }
}

// The rows of a pattern given as bits: pixel i of row p is bit 7 - i % 8 of byte
// 2p + i / 8.
void turn_bits(Turned& out, const uint8_t* bits, uint8_t set, uint8_t clear, int32_t phase,
               int32_t tail_phase)
{
    for (int32_t p = 0; p < 16; ++p) {
        const uint32_t row = (uint32_t{bits[2 * p]} << 8) | bits[2 * p + 1];
        uint8_t colours[16];
        for (int32_t i = 0; i < 16; ++i)
            colours[i] = (row & (0x8000u >> i)) ? set : clear;
        turn_row(out.head[p], colours, phase);
        turn_row(out.tail[p], colours, tail_phase);
    }
}

// Without AVX2 (or off x86): 16-pixel stores through local arrays, which no store to the
// screen can alias, so that the pixels stay in registers. Rows of fewer than 16 pixels
// take the head's first pixels.
void tiled_rows_16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const Turned& turned,
                   int32_t height, int32_t pr)
{
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        uint8_t h[16], t[16];
        std::memcpy(h, turned.head[pr], 16);
        if (n < 16) {
            std::memcpy(dst, h, static_cast<size_t>(n));
        } else {
            std::memcpy(t, turned.tail[pr], 16);
            for (int32_t k = 0; k + 16 < n; k += 16)
                std::memcpy(dst + k, h, 16);
            std::memcpy(dst + n - 16, t, 16);
        }
        if (++pr == height)
            pr = 0;
    }
}

#if KIT_X86_VECTORS
// The shuffle that turns a pattern row to start at column `phase`, in both halves.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i turn_to(int32_t phase)
{
    const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_and_si256(_mm256_add_epi8(iota, _mm256_set1_epi8(static_cast<char>(phase))),
                            _mm256_set1_epi8(15));
}

// The rows of a grid of cells: two rows at a time, their cells packed into bytes, put in
// row order and turned by one byte shuffle each. Rows are made in pairs, so the row
// after an odd height is read too; a grid always holds 16 rows.
[[gnu::target("avx2"), gnu::always_inline]] inline void
turn_cells(Turned& out, const int16_t* cells, int32_t height, int32_t phase, int32_t tail_phase,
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

[[gnu::target("avx2")]] void turn_cells_avx2(Turned& out, const int16_t* cells, int32_t height,
                                             int32_t phase, int32_t tail_phase)
{
    turn_cells(out, cells, height, phase, tail_phase);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i twice(const uint8_t* row)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

[[gnu::target("avx2")]] void tiled_rows_avx2(uint8_t* dst, int32_t stride, int32_t n, int32_t rows,
                                             const Turned& turned, int32_t height, int32_t pr)
{
    if (n < 32) { // 16 to 31 pixels: a store at each end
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

// The zero-masked broadcast: the plain one reads an undefined source, which GCC 12 warns
// of.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i four_times(const uint8_t* row)
{
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

// With AVX-512BW a row of up to 64 pixels (every swatch) is one store of 64 bytes,
// masked to the row: a tenth off the whole redraw against two 32-byte stores a row.
// The masked-off bytes are neither written nor read.
[[gnu::target("avx512bw")]] void tiled_rows_masked(uint8_t* dst, int32_t stride, int32_t n,
                                                   int32_t rows, const int16_t* cells,
                                                   int32_t height, int32_t pr, int32_t phase)
{
    Turned turned;
    turn_cells(turned, cells, height, phase, phase, false);
    const __mmask64 row = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        _mm512_mask_storeu_epi8(dst, row, four_times(turned.head[pr]));
        if (++pr == height)
            pr = 0;
    }
}

// Rows of more than 64 pixels.
[[gnu::target("avx512f")]] void tiled_rows_avx512(uint8_t* dst, int32_t stride, int32_t n,
                                                  int32_t rows, const Turned& turned,
                                                  int32_t height, int32_t pr)
{
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        const __m512i h = four_times(turned.head[pr]), t = four_times(turned.tail[pr]);
        for (int32_t k = 0; k + 64 < n; k += 64)
            _mm512_storeu_si512(dst + k, h);
        _mm512_storeu_si512(dst + n - 64, t);
        if (++pr == height)
            pr = 0;
    }
}

// Each byte with its bits in the opposite order: bit 7 (the leftmost pixel) to bit 0.
constexpr uint8_t reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i))
            r = static_cast<uint8_t>(r | (1 << i));
    return r;
}

struct ReversedBytes {
    uint8_t of[256];
};
constexpr ReversedBytes make_reversed()
{
    ReversedBytes r{};
    for (int b = 0; b < 256; ++b)
        r.of[b] = reversed(static_cast<uint8_t>(b));
    return r;
}
constexpr ReversedBytes REVERSED = make_reversed();

// A swatch's rows of up to 64 pixels with AVX-512BW: row p's 16 bits, reversed so that
// bit i is pixel i and turned to the phase, repeated four times are the mask that picks
// the set colour or the clear one for each of the 64 bytes; one masked store writes
// the row.
[[gnu::target("avx512bw")]] void bits_rows_masked(uint8_t* dst, int32_t stride, int32_t n,
                                                  int32_t rows, const uint8_t* bits, BitsFill fill)
{
    const int32_t phase = fill.phase;
    int32_t pr = fill.first_row;
    uint64_t masks[16];
    for (int32_t p = 0; p < 16; ++p) {
        const uint32_t m = REVERSED.of[bits[2 * p]] | (uint32_t{REVERSED.of[bits[2 * p + 1]]} << 8);
        const uint32_t turned = ((m >> phase) | (m << (16 - phase))) & 0xFFFF;
        masks[p] = turned * 0x0001000100010001ull;
    }
    const __m512i set_v = _mm512_set1_epi8(static_cast<char>(fill.set_colour));
    const __m512i clear_v = _mm512_set1_epi8(static_cast<char>(fill.clear_colour));
    const __mmask64 row = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        _mm512_mask_storeu_epi8(dst, row, _mm512_mask_blend_epi8(masks[pr], clear_v, set_v));
        pr = (pr + 1) & 15;
    }
}

// A row of swatches with AVX-512BW, each as bits_rows_masked writes it, the colours'
// vectors made once; a box wider than 64 pixels goes the turned rows' way.
[[gnu::target("avx512bw")]] void bits_boxes_masked(const BitsBoxRun* boxes, int32_t count,
                                                   int32_t stride, uint8_t set_colour,
                                                   uint8_t clear_colour)
{
    const __m512i set_v = _mm512_set1_epi8(static_cast<char>(set_colour));
    const __m512i clear_v = _mm512_set1_epi8(static_cast<char>(clear_colour));
    for (int32_t i = 0; i < count; ++i) {
        const BitsBoxRun& box = boxes[i];
        if (box.n > 64) {
            bits16_turned(box.dst, stride, box.n, box.rows, box.bits,
                          BitsFill{set_colour, clear_colour, box.first_row, box.phase});
            continue;
        }
        const int32_t phase = box.phase;
        uint64_t masks[16];
        for (int32_t p = 0; p < 16; ++p) {
            const uint32_t m =
                REVERSED.of[box.bits[2 * p]] | (uint32_t{REVERSED.of[box.bits[2 * p + 1]]} << 8);
            const uint32_t turned = ((m >> phase) | (m << (16 - phase))) & 0xFFFF;
            masks[p] = turned * 0x0001000100010001ull;
        }
        const __mmask64 row = box.n == 64 ? ~__mmask64{0} : (__mmask64{1} << box.n) - 1;
        uint8_t* dst = box.dst;
        int32_t pr = box.first_row;
        for (int32_t y = 0; y < box.rows; ++y, dst += stride) {
            _mm512_mask_storeu_epi8(dst, row, _mm512_mask_blend_epi8(masks[pr], clear_v, set_v));
            pr = (pr + 1) & 15;
        }
    }
}

// A solid run of n bytes (n >= 64) with 64-byte stores, the last one overlapping.
[[gnu::target("avx512f")]] void solid_avx512(uint8_t* dst, size_t n, uint8_t colour)
{
    const __m512i v = _mm512_set1_epi8(static_cast<char>(colour));
    for (size_t k = 0; k + 64 < n; k += 64)
        _mm512_storeu_si512(dst + k, v);
    _mm512_storeu_si512(dst + n - 64, v);
}

[[gnu::target("avx512bw")]] void solid_rows_masked(uint8_t* dst, int32_t stride, int32_t n,
                                                   int32_t rows, uint8_t colour)
{
    const __m512i v = _mm512_set1_epi8(static_cast<char>(colour));
    const __mmask64 row = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    for (int32_t y = 0; y < rows; ++y, dst += stride)
        _mm512_mask_storeu_epi8(dst, row, v);
}

[[gnu::target("avx512f")]] void solid_rows_avx512(uint8_t* dst, int32_t stride, int32_t n,
                                                  int32_t rows, uint8_t colour)
{
    const __m512i v = _mm512_set1_epi8(static_cast<char>(colour));
    for (int32_t y = 0; y < rows; ++y, dst += stride) {
        for (int32_t k = 0; k + 64 < n; k += 64)
            _mm512_storeu_si512(dst + k, v);
        _mm512_storeu_si512(dst + n - 64, v);
    }
}

[[gnu::target("avx2")]] void solid_avx2(uint8_t* dst, size_t n, uint8_t colour)
{
    const __m256i v = _mm256_set1_epi8(static_cast<char>(colour));
    for (size_t k = 0; k + 32 < n; k += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), v);
}

// Any n >= 1: two whole vectors at a time in order (one branch for both: with a branch a
// vector the loop is half as fast again), then the rest with a masked load, compare and
// store, so that the run is read and written front to back, nothing outside it touched.
[[gnu::target("avx512bw")]] bool replace_avx512(uint8_t* dst, size_t n, uint8_t target,
                                                uint8_t paint)
{
    const __m512i t = _mm512_set1_epi8(static_cast<char>(target));
    const __m512i v = _mm512_set1_epi8(static_cast<char>(paint));
    size_t k = 0;
    bool same = true;
    for (; k + 128 <= n; k += 128) {
        const __m512i a = _mm512_loadu_si512(dst + k), b = _mm512_loadu_si512(dst + k + 64);
        if ((_mm512_cmpneq_epi8_mask(a, t) | _mm512_cmpneq_epi8_mask(b, t)) != 0) {
            same = false;
            break;
        }
        _mm512_storeu_si512(dst + k, v);
        _mm512_storeu_si512(dst + k + 64, v);
    }
    if (same && k < n) {
        const size_t rest = n - k;
        const __mmask64 first = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
        const __mmask64 second = rest > 64 ? (__mmask64{1} << (rest - 64)) - 1 : 0;
        const __m512i a = _mm512_maskz_loadu_epi8(first, dst + k);
        const __m512i b = _mm512_maskz_loadu_epi8(second, dst + k + 64);
        if ((_mm512_mask_cmpneq_epi8_mask(first, a, t) |
             _mm512_mask_cmpneq_epi8_mask(second, b, t)) != 0) {
            same = false;
        } else {
            _mm512_mask_storeu_epi8(dst + k, first, v);
            _mm512_mask_storeu_epi8(dst + k + 64, second, v);
            return true;
        }
    }
    if (same)
        return true;
    for (size_t j = 0; j < k; j += 64)
        _mm512_storeu_si512(dst + j, t);
    return false;
}

[[gnu::target("avx2"), gnu::always_inline]] inline bool all_of(const uint8_t* p, __m256i t)
{
    return _mm256_movemask_epi8(
               _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), t)) == -1;
}

// n >= 32: the last 32 bytes are compared first, so that the last store may overlap
// the one before it.
[[gnu::target("avx2")]] bool replace_avx2(uint8_t* dst, size_t n, uint8_t target, uint8_t paint)
{
    const __m256i t = _mm256_set1_epi8(static_cast<char>(target));
    const __m256i v = _mm256_set1_epi8(static_cast<char>(paint));
    if (!all_of(dst + n - 32, t))
        return false;
    for (size_t k = 0; k + 32 < n; k += 32) {
        if (!all_of(dst + k, t)) {
            for (size_t j = 0; j < k; j += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), t);
            return false;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), v);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), v);
    return true;
}
#else
void turn_cells_avx2(Turned&, const int16_t*, int32_t, int32_t, int32_t) {} // never called
void tiled_rows_avx2(uint8_t*, int32_t, int32_t, int32_t, const Turned&, int32_t, int32_t) {
} // never called
void tiled_rows_avx512(uint8_t*, int32_t, int32_t, int32_t, const Turned&, int32_t, int32_t) {
} // never called
void tiled_rows_masked(uint8_t*, int32_t, int32_t, int32_t, const int16_t*, int32_t, int32_t,
                       int32_t)
{} // never called
void bits_rows_masked(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, BitsFill) {
} // never called
void bits_boxes_masked(const BitsBoxRun*, int32_t, int32_t, uint8_t, uint8_t) {} // never called
void solid_avx512(uint8_t*, size_t, uint8_t) {}                                  // never called
void solid_avx2(uint8_t*, size_t, uint8_t) {}                                    // never called
void solid_rows_masked(uint8_t*, int32_t, int32_t, int32_t, uint8_t) {}          // never called
void solid_rows_avx512(uint8_t*, int32_t, int32_t, int32_t, uint8_t) {}          // never called
bool replace_avx512(uint8_t*, size_t, uint8_t, uint8_t)                          // never called
{
    return false;
}
bool replace_avx2(uint8_t*, size_t, uint8_t, uint8_t) // never called
{
    return false;
}
#endif

// The rows of `turned`, with the widest stores allowed.
void tiled_rows(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const Turned& turned,
                int32_t height, int32_t pr)
{
    if (n > 64 && cpu_has_avx512f && widest_store >= 64)
        tiled_rows_avx512(dst, stride, n, rows, turned, height, pr);
    else if (n >= 16 && cpu_has_avx2 && widest_store >= 32)
        tiled_rows_avx2(dst, stride, n, rows, turned, height, pr);
    else
        tiled_rows_16(dst, stride, n, rows, turned, height, pr);
}

// Where the tail of a row of n pixels starts in the pattern: its last store is as wide
// as the stores of tiled_rows.
int32_t tail_phase_of(int32_t n, int32_t phase)
{
    int32_t width = 16;
    if (n > 64 && cpu_has_avx512f && widest_store >= 64)
        width = 64;
    else if (n >= 32 && cpu_has_avx2 && widest_store >= 32)
        width = 32;
    return n < 16 ? phase : (phase + n - width) & 15;
}

} // namespace

void limit_tile_stores(int32_t bytes)
{
    widest_store = bytes;
}

namespace {

// The fills through turned rows, apart from the masked ones, so that a swatch's call
// does not make room for (and align) the turned rows on the stack it does not use.
[[gnu::noinline]] void tiled16_turned(uint8_t* dst, int32_t stride, int32_t n, int32_t rows,
                                      const int16_t* cells, int32_t height, int32_t first_row,
                                      int32_t phase)
{
    Turned turned;
    const int32_t tail_phase = tail_phase_of(n, phase);
    if (cpu_has_avx2)
        turn_cells_avx2(turned, cells, height, phase, tail_phase);
    else
        turn_cells_plain(turned, cells, height, phase, tail_phase);
    tiled_rows(dst, stride, n, rows, turned, height, first_row);
}

[[gnu::noinline]] void bits16_turned(uint8_t* dst, int32_t stride, int32_t n, int32_t rows,
                                     const uint8_t* bits, BitsFill fill)
{
    Turned turned;
    turn_bits(turned, bits, fill.set_colour, fill.clear_colour, fill.phase,
              tail_phase_of(n, fill.phase));
    tiled_rows(dst, stride, n, rows, turned, 16, fill.first_row);
}

} // namespace

void fill_tiled16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const int16_t* cells,
                  int32_t height, int32_t first_row, int32_t phase)
{
    if (n <= 64 && cpu_has_avx512bw && widest_store >= 64)
        tiled_rows_masked(dst, stride, n, rows, cells, height, first_row, phase);
    else
        tiled16_turned(dst, stride, n, rows, cells, height, first_row, phase);
}

void fill_bits16(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, const uint8_t* bits,
                 BitsFill fill)
{
    if (n <= 64 && cpu_has_avx512bw && widest_store >= 64)
        bits_rows_masked(dst, stride, n, rows, bits, fill);
    else
        bits16_turned(dst, stride, n, rows, bits, fill);
}

void fill_bits16_boxes(const BitsBoxRun* boxes, int32_t count, int32_t stride, uint8_t set_colour,
                       uint8_t clear_colour)
{
    if (cpu_has_avx512bw && widest_store >= 64) {
        bits_boxes_masked(boxes, count, stride, set_colour, clear_colour);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const BitsBoxRun& box = boxes[i];
        bits16_turned(box.dst, stride, box.n, box.rows, box.bits,
                      BitsFill{set_colour, clear_colour, box.first_row, box.phase});
    }
}

void fill_solid_run(uint8_t* dst, size_t n, uint8_t colour)
{
    if (n >= 64 && cpu_has_avx512f && widest_store >= 64)
        solid_avx512(dst, n, colour);
    else if (n >= 32 && cpu_has_avx2 && widest_store >= 32)
        solid_avx2(dst, n, colour);
    else
        std::memset(dst, colour, n);
}

void fill_solid_rows(uint8_t* dst, int32_t stride, int32_t n, int32_t rows, uint8_t colour)
{
    if (n <= 64 && cpu_has_avx512bw && widest_store >= 64) {
        solid_rows_masked(dst, stride, n, rows, colour);
    } else if (n > 64 && cpu_has_avx512f && widest_store >= 64) {
        solid_rows_avx512(dst, stride, n, rows, colour);
    } else {
        for (int32_t y = 0; y < rows; ++y, dst += stride)
            fill_solid_run(dst, static_cast<size_t>(n), colour);
    }
}

bool replace_run_if_all(uint8_t* dst, size_t n, uint8_t target, uint8_t paint)
{
    if (cpu_has_avx512bw && widest_store >= 64)
        return replace_avx512(dst, n, target, paint);
    if (n >= 32 && cpu_has_avx2 && widest_store >= 32)
        return replace_avx2(dst, n, target, paint);
    // Eight bytes at a time, then the rest, before anything is stored.
    const uint64_t want = 0x0101010101010101ull * target;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t v;
        std::memcpy(&v, dst + k, 8);
        if (v != want)
            return false;
    }
    for (; k < n; ++k)
        if (dst[k] != target)
            return false;
    fill_solid_run(dst, n, paint);
    return true;
}
