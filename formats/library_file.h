// The library file TALVO.FIL: a signed 16-bit count (low byte first), that many
// 32-byte patterns, then a tail that is kept as it is. Pure: bytes in, records out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/fill_pattern.h"

constexpr int16_t MAX_LIBRARY_PATTERNS = 2047; // count x 32 must stay below 64 KiB
constexpr size_t LIBRARY_COUNT_SIZE = 2;
constexpr size_t LIBRARY_PATTERN_SIZE = sizeof(FillPattern);
// The most bytes a sound library holds before its tail.
constexpr size_t LIBRARY_HEAD_LIMIT =
    LIBRARY_COUNT_SIZE + LIBRARY_PATTERN_SIZE * static_cast<size_t>(MAX_LIBRARY_PATTERNS);

// Why a file is not a sound library (checked in this order).
enum class LibraryFault : uint8_t {
    none,
    no_count,          // one byte only: too short to hold the count
    count_below_zero,  // the count is negative
    count_above_limit, // more than MAX_LIBRARY_PATTERNS
    patterns_missing,  // the file ends before the count's last pattern
};

// What the head of a library file says, and where its tail begins.
struct LibraryLayout {
    LibraryFault fault;
    int16_t count;      // as the file holds it; 0 for an empty file
    uint64_t head_size; // count and patterns: the tail starts here (when sound)
    uint64_t tail_size; // bytes beyond the last pattern (when sound)
};

// The layout of a file of `file_size` bytes whose first bytes are `first` (at least
// the two count bytes when the file has them). An empty file is an empty library.
LibraryLayout library_layout(std::span<const uint8_t> first, uint64_t file_size);

// Bytes that count and patterns take: 2 + 32 x count.
constexpr size_t library_head_size(size_t count)
{
    return LIBRARY_COUNT_SIZE + LIBRARY_PATTERN_SIZE * count;
}

// The count of a file's first two bytes.
int16_t decode_library_count(const uint8_t bytes[LIBRARY_COUNT_SIZE]);
// `count` patterns from `bytes` (the bytes after the count), which must hold them all.
void decode_library_patterns(std::span<const uint8_t> bytes, FillPattern* out, size_t count);
// A whole library file: its patterns and its tail. False with the fault when unsound.
struct LibraryFile {
    std::vector<FillPattern> patterns;
    std::vector<uint8_t> tail;
};
bool decode_library(std::span<const uint8_t> data, LibraryFile& out, LibraryLayout& layout);

// Count and patterns into `out`, which holds library_head_size(patterns.size()) bytes;
// at most MAX_LIBRARY_PATTERNS (false, nothing written, beyond it).
bool encode_library_head(std::span<const FillPattern> patterns, uint8_t* out);
// The same as a new block of bytes, the tail after it (a whole file); empty when
// there are more patterns than a library holds.
std::vector<uint8_t> encode_library(std::span<const FillPattern> patterns,
                                    std::span<const uint8_t> tail = {});
