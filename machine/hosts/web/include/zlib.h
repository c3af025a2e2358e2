// zlib's CRC-32 for the browser build, which has no zlib (no Emscripten ports here):
// the one call of zlib that the browser build makes (the CRC of a screenshot's PNG
// chunks, png_stb), with zlib's own types and meaning, done by formats/crc32.
// Only the browser build puts this folder on its include path.
#pragma once
#include <cstddef>

typedef unsigned char Bytef;
typedef unsigned int uInt;
typedef unsigned long uLong;

// The CRC-32 (ISO 3309, as zlib and PNG compute it) of `len` bytes at `buf`, carried
// on from `crc` (0 to start); a null `buf` gives the starting value.
uLong crc32(uLong crc, const Bytef* buf, uInt len);
