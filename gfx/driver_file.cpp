// The graphics driver file VGA.DEV: writer and checking parser (layout in driver_file.h).
#include "gfx/driver_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns a mode table into the bytes of a driver file and back, with one set of range checks
// serving both directions. Writing goes from write_driver_file through driver_image, which
// validates the table, lays out header and modes, then seals them with driver_checksum. Reading
// through parse_driver tests size, magic, version, count and checksum before it decodes any mode.
// No state is kept between calls.
const uint8_t DRIVER_MAGIC[8] = {'V', 'G', 'A', 'D', 'E', 'V', 0x1A, 0x00};

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool mode_valid(const DriverMode& m)
{
    return m.mode >= 0 && m.mode <= 255 && m.width >= 8 && m.width <= DRIVER_MAX_WIDTH &&
           m.height >= 8 && m.height <= DRIVER_MAX_HEIGHT && m.colours == 16;
}

bool info_valid(const DriverInfo& info)
{
    // The count is checked first because it bounds the loop over the fixed modes array.
    if (info.mode_count < 1 || info.mode_count > DRIVER_MAX_MODES)
        return false;
    for (int i = 0; i < info.mode_count; ++i) {
        if (!mode_valid(info.modes[i]))
            return false;
        // Compares with earlier entries only, so each pair is tested once. Duplicates are refused
        // because driver_find_mode returns the first match and would never reach a second.
        for (int j = 0; j < i; ++j)
            if (info.modes[j].mode == info.modes[i].mode)
                return false;
    }
    return true;
}

} // namespace

DriverInfo driver_standard_info()
{
    DriverInfo info{};
    info.mode_count = 3;
    info.modes[0] = {5, 640, 200, 16};
    info.modes[1] = {6, 640, 350, 16};
    info.modes[2] = {7, 640, 480, 16};
    return info;
}

uint32_t driver_checksum(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The low bit, negated, becomes a mask of all ones or all zeros, so the polynomial is
        // applied only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

size_t driver_image(const DriverInfo& info, uint8_t* out, size_t capacity)
{
    if (!info_valid(info))
        return 0;
    // Three modes give 12 + 3 * 8 + 4 = 40 bytes.
    size_t size = DRIVER_HEADER_SIZE + info.mode_count * DRIVER_MODE_SIZE + 4;
    if (out == nullptr || capacity < size)
        return 0;
    std::memcpy(out, DRIVER_MAGIC, sizeof DRIVER_MAGIC);
    put16(out + 8, DRIVER_VERSION);
    put16(out + 10, static_cast<uint16_t>(info.mode_count));
    uint8_t* p = out + DRIVER_HEADER_SIZE;
    for (int i = 0; i < info.mode_count; ++i, p += DRIVER_MODE_SIZE) {
        const DriverMode& m = info.modes[i];
        put16(p, static_cast<uint16_t>(m.mode));
        put16(p + 2, static_cast<uint16_t>(m.width));
        put16(p + 4, static_cast<uint16_t>(m.height));
        put16(p + 6, static_cast<uint16_t>(m.colours));
    }
    // The loop has left p just past the last mode, at size - 4. The checksum must come last, as it
    // covers everything written before it.
    put32(p, driver_checksum(out, size - 4));
    return size;
}

bool parse_driver(const uint8_t* data, size_t size, DriverInfo& info)
{
    // The smallest file holds one mode, 24 bytes; this also makes the fixed header reads below
    // stay in bounds.
    if (data == nullptr || size < DRIVER_HEADER_SIZE + DRIVER_MODE_SIZE + 4)
        return false;
    if (std::memcmp(data, DRIVER_MAGIC, sizeof DRIVER_MAGIC) != 0)
        return false;
    if (get16(data + 8) != DRIVER_VERSION)
        return false;
    uint16_t count = get16(data + 10);
    if (count < 1 || count > DRIVER_MAX_MODES)
        return false;
    // The count is already at most 16, so the product is small. An exact match keeps the mode loop
    // within the data and refuses trailing bytes.
    size_t expected = DRIVER_HEADER_SIZE + count * DRIVER_MODE_SIZE + 4;
    if (size != expected)
        return false;
    if (get32(data + size - 4) != driver_checksum(data, size - 4))
        return false;

    DriverInfo parsed{};
    parsed.mode_count = static_cast<int16_t>(count);
    const uint8_t* p = data + DRIVER_HEADER_SIZE;
    for (int i = 0; i < count; ++i, p += DRIVER_MODE_SIZE) {
        // Each field is checked as read, so no out-of-range value reaches int16_t.
        uint16_t fields[4] = {get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
        for (uint16_t f : fields)
            if (f > 0x7FFF)
                return false;
        parsed.modes[i] = {static_cast<int16_t>(fields[0]), static_cast<int16_t>(fields[1]),
                           static_cast<int16_t>(fields[2]), static_cast<int16_t>(fields[3])};
    }
    if (!info_valid(parsed))
        return false;
    // Assigned only after every check, so a refused file leaves the caller's info untouched.
    info = parsed;
    return true;
}

const DriverMode* driver_find_mode(const DriverInfo& info, int16_t mode)
{
    // The count is clamped to the array because info may not have been validated here. The pointer
    // returned points into info and lasts only as long as it does.
    int count = info.mode_count < 0
                    ? 0
                    : (info.mode_count > DRIVER_MAX_MODES ? DRIVER_MAX_MODES : info.mode_count);
    for (int i = 0; i < count; ++i)
        if (info.modes[i].mode == mode)
            return &info.modes[i];
    return nullptr;
}

bool write_driver_file(const char* path, const DriverInfo& info, std::string& error)
{
    // Room for the largest table, so a size of 0 below can only mean an invalid one.
    uint8_t image[DRIVER_FILE_MAX_SIZE];
    size_t size = driver_image(info, image, sizeof image);
    if (size == 0) {
        error = "the mode table is not valid";
        return false;
    }
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(image, 1, size, f) == size;
    // Buffered bytes may reach the disk only at close, so a failure here counts as a failed write.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        error = std::string("cannot write ") + path;
        // A partly written file is not left behind.
        std::remove(path);
        return false;
    }
    return true;
}
