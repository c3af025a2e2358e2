// The screenshot's palette PNG without libpng: chunks written here, the image data
// compressed by stb_image_write's zlib (Debian's libstb-dev, header only).
#include "machine/hosts/web/png_stb.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <zlib.h> // the CRC only (include/zlib.h)

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size)
{
    put32(out, uint32_t(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(size + 4))));
}

} // namespace

std::vector<uint8_t> png_palette_bytes(const uint8_t* pixels, int width, int height,
                                       const uint8_t (*palette)[3])
{
    std::vector<uint8_t> out;
    try {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.assign(signature, signature + 8);
        uint8_t header[13] = {};
        for (int i = 0; i < 4; ++i) {
            header[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
            header[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
        }
        header[8] = 8; // bits an index
        header[9] = 3; // colour type: palette
        put_chunk(out, "IHDR", header, sizeof header);
        put_chunk(out, "PLTE", &palette[0][0], 16 * 3);

        // Each row with filter type 0, every index within the palette.
        std::vector<uint8_t> raw(size_t(height) * (size_t(width) + 1));
        for (int y = 0; y < height; ++y) {
            uint8_t* row = raw.data() + size_t(y) * (size_t(width) + 1);
            row[0] = 0;
            for (int x = 0; x < width; ++x)
                row[1 + x] = pixels[size_t(y) * size_t(width) + size_t(x)] & 0x0F;
        }
        int size = 0;
        unsigned char* zlib = stbi_zlib_compress(raw.data(), int(raw.size()), &size, 8);
        if (!zlib)
            return {};
        put_chunk(out, "IDAT", zlib, size_t(size));
        std::free(zlib);
        put_chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}
