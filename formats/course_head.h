// The head of a course file: its first 736 bytes, 256 bytes the editor keeps as they
// are, then the course's 15 Current Fills. Pure: bytes in, record out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/fill_pattern.h"

constexpr int16_t CURRENT_FILL_COUNT = 15;
constexpr size_t COURSE_FILLS_OFFSET = 256;

// The first 736 bytes of the course file.
struct CourseConfig {
    uint8_t unused[COURSE_FILLS_OFFSET];   // written back exactly as read
    FillPattern fills[CURRENT_FILL_COUNT]; // the course's Current Fills
};
static_assert(sizeof(CourseConfig) == 736);
constexpr size_t COURSE_HEAD_SIZE = sizeof(CourseConfig);

// The head from a file's first bytes; false (out unchanged) when fewer than 736.
bool decode_course_head(std::span<const uint8_t> data, CourseConfig& out);
// The head as the 736 bytes the file starts with.
void encode_course_head(const CourseConfig& head, uint8_t out[COURSE_HEAD_SIZE]);
