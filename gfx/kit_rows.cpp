// The kit's row scans and span flood (see gfx/kit_rows.h): the scans go a machine word
// at a time and compare long runs whole (a vector at a time with AVX2 or AVX-512BW),
// since open areas are most of what a flood fills.
#include "gfx/kit_rows.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gfx/cpu_features.h"
#include "gfx/kit_tile.h"

#if KIT_X86_VECTORS
#include <immintrin.h>
#endif

#include "machine/framebuffer.h"

namespace {

uint8_t* row_at(int32_t y)
{
    return framebuffer.pixels + static_cast<size_t>(y) * framebuffer.width;
}

constexpr bool LITTLE = std::endian::native == std::endian::little;

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A row of one value, for memcmp (which the C library does many bytes at a time).
uint8_t same_row[FRAMEBUFFER_MAX_WIDTH];
int same_value = -1;

// Whether p[0 .. n - 1] all hold c. With AVX2 or AVX-512BW, where the processor has
// them, the run is compared with c itself a vector at a time (the last vector
// overlapping the one before), which reads half the bytes memcmp against same_row
// does: a whole screen row takes a third of the time.
#if KIT_X86_VECTORS
[[gnu::target("avx512bw")]] bool all_of_value_avx512(const uint8_t* p, int32_t n, uint8_t c)
{
    const __m512i v = _mm512_set1_epi8(static_cast<char>(c));
    for (int32_t k = 0; k + 64 < n; k += 64)
        if (_mm512_cmpneq_epi8_mask(_mm512_loadu_si512(p + k), v) != 0)
            return false;
    return _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(p + n - 64), v) == 0;
}

[[gnu::target("avx2")]] bool all_of_value_avx2(const uint8_t* p, int32_t n, uint8_t c)
{
    const __m256i v = _mm256_set1_epi8(static_cast<char>(c));
    for (int32_t k = 0; k + 32 < n; k += 32)
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), v)) != -1)
            return false;
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32)), v)) == -1;
}

#else
bool all_of_value_avx512(const uint8_t*, int32_t, uint8_t)
{
    return false;
} // never called
bool all_of_value_avx2(const uint8_t*, int32_t, uint8_t)
{
    return false;
} // never called
#endif

// The same row must be prepared for c.
bool all_of_value(const uint8_t* p, int32_t n, uint8_t c)
{
    if (n >= 64 && cpu_has_avx512bw)
        return all_of_value_avx512(p, n, c);
    if (n >= 32 && cpu_has_avx2)
        return all_of_value_avx2(p, n, c);
    return std::memcmp(p, same_row, static_cast<size_t>(n)) == 0;
}

// First x in from..to with row[x] != c, else to + 1; a machine word at a time.
int32_t find_ne_words(const uint8_t* row, int32_t from, int32_t to, uint8_t c)
{
    int32_t x = from;
    if constexpr (LITTLE) {
        const uint64_t pat = 0x0101010101010101ull * c;
        while (x + 32 <= to + 1) {
            uint64_t a = load64(row + x) ^ pat, b = load64(row + x + 8) ^ pat;
            uint64_t d = load64(row + x + 16) ^ pat, e = load64(row + x + 24) ^ pat;
            if ((a | b | d | e) != 0)
                break;
            x += 32;
        }
        while (x + 8 <= to + 1) {
            uint64_t v = load64(row + x) ^ pat;
            if (v != 0)
                return x + (std::countr_zero(v) >> 3);
            x += 8;
        }
    }
    while (x <= to && row[x] == c)
        ++x;
    return x;
}

// Last x in to..from (scanning down from `from`) with row[x] != c, else to - 1.
int32_t find_ne_back_words(const uint8_t* row, int32_t from, int32_t to, uint8_t c)
{
    int32_t x = from;
    if constexpr (LITTLE) {
        const uint64_t pat = 0x0101010101010101ull * c;
        while (x - 31 >= to) {
            uint64_t a = load64(row + x - 7) ^ pat, b = load64(row + x - 15) ^ pat;
            uint64_t d = load64(row + x - 23) ^ pat, e = load64(row + x - 31) ^ pat;
            if ((a | b | d | e) != 0)
                break;
            x -= 32;
        }
        while (x - 7 >= to) {
            uint64_t v = load64(row + x - 7) ^ pat;
            if (v != 0)
                return x - (std::countl_zero(v) >> 3);
            x -= 8;
        }
    }
    while (x >= to && row[x] == c)
        --x;
    return x;
}

constexpr int32_t SHORT_LOOK = 64;

// ---- the span flood ----

// A run of the region's colour still to be painted: row y, columns l..r, found from
// the painted span pl..pr of row y - dy (dy 0 for the seed, which has no parent).
struct Span {
    int16_t y, l, r, dy, pl, pr;
};
// Each painted span pushes, into each neighbouring row, runs that start at least two
// pixels apart (runs are separated by other colours, and so are the spans of one
// row), so no row receives more than width / 2 pushes from each side: width x height
// + 1 entries always suffice.
constexpr size_t FLOOD_STACK_SIZE =
    static_cast<size_t>(FRAMEBUFFER_MAX_WIDTH) * FRAMEBUFFER_MAX_HEIGHT + 1;
Span flood_stack[FLOOD_STACK_SIZE];
size_t flood_top = 0;

// Pushes every run of `target` in row y between columns l and r.
void push_runs(int32_t y, int32_t l, int32_t r, int32_t dy, int32_t pl, int32_t pr, uint8_t target)
{
    const uint8_t* row = row_at(y);
    int32_t x = l;
    // The row wholly of the region's colour is the common case of open areas.
    if (row[l] == target && all_of_value(row + l, r - l + 1, target)) {
        if (flood_top < FLOOD_STACK_SIZE)
            flood_stack[flood_top++] = {static_cast<int16_t>(y),  static_cast<int16_t>(l),
                                        static_cast<int16_t>(r),  static_cast<int16_t>(dy),
                                        static_cast<int16_t>(pl), static_cast<int16_t>(pr)};
        return;
    }
    while (x <= r) {
        x = find_eq(row, x, r, target);
        if (x > r)
            break;
        int32_t end = find_ne(row, x, r, target);
        if (flood_top < FLOOD_STACK_SIZE)
            flood_stack[flood_top++] = {static_cast<int16_t>(y),       static_cast<int16_t>(x),
                                        static_cast<int16_t>(end - 1), static_cast<int16_t>(dy),
                                        static_cast<int16_t>(pl),      static_cast<int16_t>(pr)};
        x = end + 1;
    }
}

} // namespace

void prepare_same_row(uint8_t c)
{
    if (same_value == c)
        return;
    std::memset(same_row, c, sizeof same_row);
    same_value = c;
}

// As find_ne_words; a run longer than a short look is first compared whole against
// same_row (prepared for c), the common case of large empty areas.
int32_t find_ne(const uint8_t* row, int32_t from, int32_t to, uint8_t c)
{
    int32_t look_end = std::min(to, from + SHORT_LOOK - 1);
    int32_t x = find_ne_words(row, from, look_end, c);
    if (x <= look_end || x > to)
        return x;
    if (all_of_value(row + x, to - x + 1, c))
        return to + 1;
    return find_ne_words(row, x, to, c);
}

int32_t find_ne_back(const uint8_t* row, int32_t from, int32_t to, uint8_t c)
{
    int32_t look_end = std::max(to, from - SHORT_LOOK + 1);
    int32_t x = find_ne_back_words(row, from, look_end, c);
    if (x >= look_end || x < to)
        return x;
    if (all_of_value(row + to, x - to + 1, c))
        return to - 1;
    return find_ne_back_words(row, x, to, c);
}

// First x in from..to with row[x] == c, else to + 1.
int32_t find_eq(const uint8_t* row, int32_t from, int32_t to, uint8_t c)
{
    if (from > to)
        return to + 1;
    const void* hit = std::memchr(row + from, c, static_cast<size_t>(to - from + 1));
    return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - row) : to + 1;
}

SpanBox span_fill(int32_t x, int32_t y, uint8_t target, uint8_t paint)
{
    const int32_t h = framebuffer.height, w = framebuffer.width;
    prepare_same_row(target);
    SpanBox box{x, y, x, y};
    flood_top = 0;
    flood_stack[flood_top++] = {
        static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(x), 0, 0, -1};
    while (flood_top > 0) {
        // Field by field, as pushed: a whole-record load of a record just stored
        // piecewise stalls the processor.
        const Span& top = flood_stack[--flood_top];
        const Span s{top.y, top.l, top.r, top.dy, top.pl, top.pr};
        uint8_t* row = row_at(s.y);
        // A run is painted whole or not at all, so its first pixel tells.
        if (row[s.l] != target)
            continue;
        const int32_t l = s.l == 0 ? 0 : find_ne_back(row, s.l - 1, 0, target) + 1;
        const int32_t r = s.r == w - 1 ? s.r : find_ne(row, s.r + 1, w - 1, target) - 1;
        fill_solid_run(row + l, static_cast<size_t>(r - l + 1), paint);
        box.l = std::min(box.l, l);
        box.r = std::max(box.r, r);
        box.t = std::min<int32_t>(box.t, s.y);
        box.b = std::max<int32_t>(box.b, s.y);
        // A whole row reached from a whole row: the rows beyond it that are wholly of the
        // region's colour are painted here in turn, as the stack would take them, without
        // a span each (an open area is most rows of a flood), each row compared and
        // written in one pass.
        if (s.dy != 0 && l == 0 && r == w - 1 && s.pl == 0 && s.pr == w - 1) {
            int32_t y = s.y + s.dy;
            while (y >= 0 && y < h &&
                   replace_run_if_all(row_at(y), static_cast<size_t>(w), target, paint))
                y += s.dy;
            box.t = std::min(box.t, y - s.dy);
            box.b = std::max(box.b, y - s.dy);
            if (y >= 0 && y < h)
                push_runs(y, 0, w - 1, s.dy, 0, w - 1, target);
            continue;
        }
        if (s.dy == 0) {
            if (s.y > 0)
                push_runs(s.y - 1, l, r, -1, l, r, target);
            if (s.y + 1 < h)
                push_runs(s.y + 1, l, r, 1, l, r, target);
            continue;
        }
        // Onward: the whole span. Back towards the parent row: only beyond the
        // parent's span, which is painted already.
        const int32_t ahead = s.y + s.dy, back = s.y - s.dy;
        if (ahead >= 0 && ahead < h)
            push_runs(ahead, l, r, s.dy, l, r, target);
        if (l < s.pl)
            push_runs(back, l, s.pl - 1, -s.dy, l, r, target);
        if (r > s.pr)
            push_runs(back, s.pr + 1, r, -s.dy, l, r, target);
    }
    return box;
}
