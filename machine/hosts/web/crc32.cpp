// zlib's crc32() for the browser build (include/zlib.h), which has no zlib: the
// program's own CRC-32 (formats/crc32), which gives zlib's values.
#include <zlib.h>

#include "formats/crc32.h"

uLong crc32(uLong crc, const Bytef* buf, uInt len)
{
    if (!buf)
        return 0; // zlib's answer for the starting value
    return crc32_of({buf, len}, uint32_t(crc));
}
