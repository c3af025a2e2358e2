// Tests of the stored files' codecs: the library file (count, patterns, kept tail, and
// each way a file can be unsound) and the course head (kept bytes, Current Fills).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/course_head.h"
#include "formats/library_file.h"

namespace {

// Pattern i of a test: every byte different, so that order and offsets show.
FillPattern numbered(int i)
{
    // The value wraps at 256, so numbered(8) equals numbered(0): neighbours differ, patterns eight
    // apart do not.
    FillPattern p;
    for (int b = 0; b < 32; ++b)
        p.bytes[b] = static_cast<uint8_t>(i * 32 + b);
    return p;
}

std::vector<uint8_t> bytes_of(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    // Only the low eight bits of each value are kept.
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

} // namespace

TEST(LibraryFile, EncodesTheCountLowByteFirstThenThePatternsThenTheTail)
{
    std::vector<FillPattern> patterns;
    // 300 is 0x012C, so the count's two bytes are 44 and 1. A count below 256 would leave the high
    // byte zero and could not show that it is written.
    for (int i = 0; i < 300; ++i)
        patterns.push_back(numbered(i));
    const std::vector<uint8_t> tail = bytes_of({0xDE, 0xAD, 0xBE});
    const std::vector<uint8_t> data = encode_library(patterns, tail);
    ASSERT_EQ(data.size(), 2 + 32 * 300 + 3u);
    EXPECT_EQ(data[0], 300 & 0xFF);
    EXPECT_EQ(data[1], 300 >> 8);
    // Offset 2 + 224 + 5 = 231 should hold 7 * 32 + 5 = 229.
    EXPECT_EQ(data[2 + 32 * 7 + 5], numbered(7).bytes[5]);
    EXPECT_EQ(data[2 + 32 * 300 + 2], 0xBE);

    LibraryFile file;
    LibraryLayout layout;
    ASSERT_TRUE(decode_library(data, file, layout));
    EXPECT_EQ(layout.count, 300);
    EXPECT_EQ(layout.head_size, 2 + 32 * 300u);
    EXPECT_EQ(layout.tail_size, 3u);
    ASSERT_EQ(file.patterns.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(std::memcmp(file.patterns[i].bytes, numbered(i).bytes, 32), 0) << i;
    EXPECT_EQ(file.tail, tail);
}

TEST(LibraryFile, AnEmptyFileIsAnEmptyLibraryAndNoPatternsEncodeAsACountOfZero)
{
    LibraryFile file;
    LibraryLayout layout;
    // No bytes at all is sound, while a single byte is not (see no_count below). Encoding no
    // patterns gives two zero bytes, so an empty file does not come back as an empty one.
    ASSERT_TRUE(decode_library({}, file, layout));
    EXPECT_EQ(layout.count, 0);
    EXPECT_TRUE(file.patterns.empty());
    EXPECT_EQ(encode_library({}), bytes_of({0, 0}));
}

TEST(LibraryFile, MorePatternsThanALibraryHoldsAreRefused)
{
    std::vector<FillPattern> patterns(MAX_LIBRARY_PATTERNS + 1, numbered(1));
    EXPECT_TRUE(encode_library(patterns).empty());
    // The buffer has room for all 2048 patterns, so the refusal comes from the limit and not from
    // lack of space. The 0xAA filling differs from the count's low byte, 0x00, and would show a
    // write.
    std::vector<uint8_t> out(library_head_size(patterns.size()), 0xAA);
    EXPECT_FALSE(encode_library_head(patterns, out.data()));
    EXPECT_EQ(out[0], 0xAA); // nothing written
    // One pattern fewer is exactly the limit of 2047, and the size is then 2 + 32 * 2047 = 65506.
    patterns.pop_back();
    EXPECT_EQ(encode_library(patterns).size(), LIBRARY_HEAD_LIMIT);
}

TEST(LibraryFile, TellsEachWayAFileIsUnsound)
{
    // The count is expected even where the file is unsound, as the layout still reports what it
    // read; with too few bytes for a count it is 0.
    struct Case {
        std::vector<uint8_t> data;
        LibraryFault fault;
        int16_t count;
    };
    std::vector<uint8_t> short_one = bytes_of({2, 0});
    short_one.resize(2 + 32 + 31); // the second pattern lacks a byte
    std::vector<uint8_t> full = bytes_of({0xFF, 0x07});
    full.resize(LIBRARY_HEAD_LIMIT);
    // The count is a signed 16-bit number, low byte first: 0x00, 0x80 is 0x8000, or -32768. The
    // 2048 case has no pattern bytes either, yet must be told as above the limit, so that check
    // comes before the one for missing patterns. The last case has a tail of one byte after a
    // count of zero.
    const Case cases[] = {
        {bytes_of({5}), LibraryFault::no_count, 0},
        {bytes_of({0xFF, 0xFF}), LibraryFault::count_below_zero, -1},
        {bytes_of({0x00, 0x80}), LibraryFault::count_below_zero, -32768},
        {bytes_of({0x00, 0x08}), LibraryFault::count_above_limit, 2048},
        {short_one, LibraryFault::patterns_missing, 2},
        {full, LibraryFault::none, 2047},
        {bytes_of({0, 0, 9}), LibraryFault::none, 0},
    };
    for (const Case& c : cases) {
        LibraryFile file;
        LibraryLayout layout;
        EXPECT_EQ(decode_library(c.data, file, layout), c.fault == LibraryFault::none);
        EXPECT_EQ(layout.fault, c.fault) << c.data.size();
        EXPECT_EQ(layout.count, c.count) << c.data.size();
    }
}

TEST(LibraryFile, TheLayoutOfAFileOnlyPartlyReadComesFromItsSize)
{
    // The first bytes only, and the size: as a tool that does not read the whole file.
    const std::vector<uint8_t> first = bytes_of({3, 0});
    EXPECT_EQ(library_layout(first, 2 + 96 + 1000).tail_size, 1000u);
    // Three patterns take 96 bytes after the count, so 95 is one short.
    EXPECT_EQ(library_layout(first, 2 + 95).fault, LibraryFault::patterns_missing);
    // The size says 40 bytes, but none were given to read the count from, so this is not the empty
    // library that a file of size 0 is.
    EXPECT_EQ(library_layout({}, 40).fault, LibraryFault::no_count);
}

TEST(CourseHead, TheFillsLieAtOffset256AndTheBytesBeforeThemAreKept)
{
    // Ten bytes more than the head: decoding accepts a longer input and uses only its front.
    std::vector<uint8_t> data(COURSE_HEAD_SIZE + 10);
    // The step of 7 is odd, so 256 bytes in a row all differ, and a field read from an offset
    // wrong by less than that shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    CourseConfig head;
    ASSERT_TRUE(decode_course_head(data, head));
    EXPECT_EQ(head.unused[255], data[255]);
    EXPECT_EQ(head.fills[0].bytes[0], data[256]);
    // The last byte of the last fill: 256 + 14 * 32 + 31 = 735, the end of the head.
    EXPECT_EQ(head.fills[14].bytes[31], data[735]);

    uint8_t out[COURSE_HEAD_SIZE];
    encode_course_head(head, out);
    EXPECT_EQ(std::memcmp(out, data.data(), COURSE_HEAD_SIZE), 0);
}

TEST(CourseHead, AShortHeadIsRefusedAndLeavesTheRecordAlone)
{
    std::vector<uint8_t> data(COURSE_HEAD_SIZE - 1, 0x55);
    // Zeroed first, so that a 0x55 copied before the size check would show in the record.
    CourseConfig head = {};
    EXPECT_FALSE(decode_course_head(data, head));
    EXPECT_EQ(head.unused[0], 0);
}
