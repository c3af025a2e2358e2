// zlib's CRC-32 for the browser build (include/zlib.h): the table-driven CRC of
// ISO 3309, the polynomial reversed (0xEDB88320), as zlib computes it.
#include <zlib.h>

#include <cstdint>

namespace {

struct CrcTable {
    uint32_t entry[256];
    CrcTable()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

const CrcTable table;

} // namespace

uLong crc32(uLong crc, const Bytef* buf, uInt len)
{
    if (!buf)
        return 0;
    uint32_t c = uint32_t(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; ++i)
        c = table.entry[(c ^ buf[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
