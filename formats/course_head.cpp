// The course head codec: the kept 256 bytes and the 15 Current Fills at offset 256.
#include "formats/course_head.h"

#include <cstring>

// Copies the head as plain bytes, in the same layout both ways, so a decoded head encodes to the
// same 736 bytes. Fill i sits at 256 + 32 * i, so the last, 14, starts at 704.
bool decode_course_head(std::span<const uint8_t> data, CourseConfig& out)
{
    if (data.size() < COURSE_HEAD_SIZE)
        return false;
    std::memcpy(out.unused, data.data(), COURSE_FILLS_OFFSET);
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
        std::memcpy(out.fills[i].bytes, data.data() + COURSE_FILLS_OFFSET + 32 * i, 32);
    return true;
}

void encode_course_head(const CourseConfig& head, uint8_t out[COURSE_HEAD_SIZE])
{
    std::memcpy(out, head.unused, COURSE_FILLS_OFFSET);
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
        std::memcpy(out + COURSE_FILLS_OFFSET + 32 * i, head.fills[i].bytes, 32);
}
