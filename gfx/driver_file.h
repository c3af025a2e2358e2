// The kit's graphics driver file VGA.DEV: what it holds, how the build writes it and
// how the kit checks it. Stands alone (the build's driver writer links only this).
//
// Layout, little-endian:
//   0   8 bytes  magic "VGADEV", 0x1A, 0x00
//   8   uint16   format version (DRIVER_VERSION)
//   10  uint16   number of modes N, 1..DRIVER_MAX_MODES
//   12  N x 8    modes: uint16 mode number (0..255, no two alike), uint16 width
//                (8..640), uint16 height (8..480), uint16 colours (16)
//   12+8N uint32 CRC-32 of every byte before it
// The file is exactly 16 + 8N bytes; anything else is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t DRIVER_VERSION = 1;
constexpr int DRIVER_MAX_MODES = 16;
constexpr size_t DRIVER_HEADER_SIZE = 12;
constexpr size_t DRIVER_MODE_SIZE = 8;
constexpr size_t DRIVER_FILE_MAX_SIZE =
    DRIVER_HEADER_SIZE + DRIVER_MAX_MODES * DRIVER_MODE_SIZE + 4;
constexpr int DRIVER_MAX_WIDTH = 640;
constexpr int DRIVER_MAX_HEIGHT = 480;

struct DriverMode {
    int16_t mode;
    int16_t width;
    int16_t height;
    int16_t colours;
};

struct DriverInfo {
    int16_t mode_count;
    DriverMode modes[DRIVER_MAX_MODES];
};

// The modes this kit offers: 5 = 640 x 200, 6 = 640 x 350, 7 = 640 x 480, 16 colours.
DriverInfo driver_standard_info();

// CRC-32 (the common reflected polynomial 0xEDB88320) of `size` bytes.
uint32_t driver_checksum(const uint8_t* data, size_t size);

// Writes the file image of `info` into `out` (capacity bytes); returns its size, or 0
// when `info` is not valid or the image does not fit.
size_t driver_image(const DriverInfo& info, uint8_t* out, size_t capacity);

// Checks `size` bytes as a driver file; true and `info` filled when they are one.
// Safe for any bytes: short, long, wrong magic or version, bad checksum, bad modes.
bool parse_driver(const uint8_t* data, size_t size, DriverInfo& info);

// The mode entry of `mode`, or null when the driver does not offer it.
const DriverMode* driver_find_mode(const DriverInfo& info, int16_t mode);

// Writes the file of `info` at the host path; false with `error` set on failure.
bool write_driver_file(const char* path, const DriverInfo& info, std::string& error);
