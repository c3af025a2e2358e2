// The library file codec: count, patterns and kept tail, over bytes in memory.
#include "formats/library_file.h"

#include <algorithm>
#include <cstring>

// Translates between the bytes of a library file and its patterns, and checks a file's count
// against its size. library_layout makes the checks, and decode_library runs it before it copies
// anything, so the copying code can rely on a count from 0 to MAX_LIBRARY_PATTERNS. Encoding goes
// through encode_library_head, which encode_library calls on a buffer it has sized for head and
// tail.
LibraryLayout library_layout(std::span<const uint8_t> first, uint64_t file_size)
{
    LibraryLayout layout = {LibraryFault::none, 0, 0, 0};
    if (file_size == 0)
        return layout;
    // Both sizes are tested because `first` may be just the beginning of a larger file.
    if (file_size < LIBRARY_COUNT_SIZE || first.size() < LIBRARY_COUNT_SIZE) {
        layout.fault = LibraryFault::no_count;
        return layout;
    }
    layout.count = decode_library_count(first.data());
    if (layout.count < 0) {
        layout.fault = LibraryFault::count_below_zero;
        return layout;
    }
    if (layout.count > MAX_LIBRARY_PATTERNS) {
        layout.fault = LibraryFault::count_above_limit;
        return layout;
    }
    // A count of 3 gives 2 + 3 x 32 = 98 bytes, so a file of 100 bytes has a tail of 2.
    layout.head_size = library_head_size(static_cast<size_t>(layout.count));
    if (file_size < layout.head_size) {
        layout.fault = LibraryFault::patterns_missing;
        return layout;
    }
    layout.tail_size = file_size - layout.head_size;
    return layout;
}

int16_t decode_library_count(const uint8_t bytes[LIBRARY_COUNT_SIZE])
{
    // The bytes FF 07 give 2047; 00 80 gives -32768, which library_layout refuses as below zero.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

void decode_library_patterns(std::span<const uint8_t> bytes, FillPattern* out, size_t count)
{
    // Too few bytes leave `out` untouched and report nothing, so callers check the size first.
    if (count == 0 || bytes.size() < count * LIBRARY_PATTERN_SIZE)
        return;
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out[i].bytes, bytes.data() + i * LIBRARY_PATTERN_SIZE, LIBRARY_PATTERN_SIZE);
}

bool decode_library(std::span<const uint8_t> data, LibraryFile& out, LibraryLayout& layout)
{
    out.patterns.clear();
    out.tail.clear();
    layout = library_layout(data, data.size());
    if (layout.fault != LibraryFault::none)
        return false;
    // An empty file passes as sound but has no count bytes, and the subspan below would start
    // beyond its end.
    if (data.empty())
        return true;
    const auto count = static_cast<size_t>(layout.count);
    const auto head = static_cast<size_t>(layout.head_size);
    out.patterns.resize(count);
    decode_library_patterns(data.subspan(LIBRARY_COUNT_SIZE), out.patterns.data(), count);
    out.tail.assign(data.begin() + static_cast<std::ptrdiff_t>(head), data.end());
    return true;
}

bool encode_library_head(std::span<const FillPattern> patterns, uint8_t* out)
{
    if (patterns.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS))
        return false;
    const auto count = static_cast<uint16_t>(patterns.size());
    out[0] = static_cast<uint8_t>(count & 0xFF);
    out[1] = static_cast<uint8_t>(count >> 8);
    // Pattern i starts where a library of i patterns would end: the first at byte 2, the second at
    // byte 34.
    for (size_t i = 0; i < patterns.size(); ++i)
        std::memcpy(out + library_head_size(i), patterns[i].bytes, LIBRARY_PATTERN_SIZE);
    return true;
}

std::vector<uint8_t> encode_library(std::span<const FillPattern> patterns,
                                    std::span<const uint8_t> tail)
{
    // Tested before the buffer is allocated; past this point encode_library_head cannot refuse, so
    // its result is not looked at.
    if (patterns.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS))
        return {};
    std::vector<uint8_t> data(library_head_size(patterns.size()) + tail.size());
    encode_library_head(patterns, data.data());
    std::copy(tail.begin(), tail.end(),
              data.begin() + static_cast<std::ptrdiff_t>(library_head_size(patterns.size())));
    return data;
}
