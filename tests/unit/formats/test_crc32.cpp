// The CRC-32 of the journal's records: zlib's, for every length around the eight-byte
// steps and every alignment, carried on across pieces, and the check value of the
// standard.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "formats/crc32.h"

namespace {

uint32_t zlib_crc(const uint8_t* bytes, size_t size, uint32_t crc = 0)
{
    return uint32_t(crc32(crc, bytes, uInt(size)));
}

TEST(Crc32, IsTheStandardCheckValue)
{
    const char* check = "123456789";
    EXPECT_EQ(crc32_of({reinterpret_cast<const uint8_t*>(check), 9}), 0xCBF43926u);
    EXPECT_EQ(crc32_of({}), 0u);
    EXPECT_EQ(crc32_of({}, 0x12345678u), 0x12345678u);
}

TEST(Crc32, IsZlibsForEveryLengthAlignmentAndPiece)
{
    std::mt19937 rng(22);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    for (size_t start = 0; start < 9; ++start)
        for (size_t size = 0; size < 80; ++size)
            ASSERT_EQ(crc32_of({data.data() + start, size}), zlib_crc(data.data() + start, size))
                << "start " << start << ", size " << size;
    // A whole library's worth, and the same in pieces of every kind of length.
    EXPECT_EQ(crc32_of(data), zlib_crc(data.data(), data.size()));
    uint32_t crc = 0;
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 1031 + 1) {
        const size_t n = std::min(piece, data.size() - at);
        crc = crc32_of({data.data() + at, n}, crc);
    }
    EXPECT_EQ(crc, zlib_crc(data.data(), data.size()));
    const std::vector<uint8_t> ones(4096, 0xFF);
    EXPECT_EQ(crc32_of(ones, 0xDEADBEEFu), zlib_crc(ones.data(), ones.size(), 0xDEADBEEFu));
}

} // namespace
