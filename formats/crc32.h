// The CRC-32 of ISO 3309 (as zlib, PNG and ZIP compute it: the polynomial 0xEDB88320
// reflected, the register started and ended inverted), so that the editor checks its
// journal's records without loading zlib, which a run needs for nothing else.
#pragma once
#include <cstdint>
#include <span>

// The CRC of `bytes`, carried on from `crc` (0 to start): crc32_of(b, crc32_of(a)) is
// the CRC of a followed by b.
uint32_t crc32_of(std::span<const uint8_t> bytes, uint32_t crc = 0);
