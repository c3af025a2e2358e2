// The editor's records: the fill pattern, the heads of the system and course
// configuration files, and the marker frame. Plain types only; the variables that
// hold them during a run are in run_state.h.
#pragma once
#include <cstdint>

// FillPattern, MAX_LIBRARY_PATTERNS, CourseConfig and CURRENT_FILL_COUNT are the
// stored files' own: they are defined beside their codecs.
#include "formats/course_head.h"
#include "formats/library_file.h"

constexpr int16_t PATTERNS_PER_BLOCK = 20;

// The first 102 bytes of the system configuration file.
struct SystemConfig {
    char system_directory[96]; // ends in a zero byte, carries its closing backslash
    int8_t resolution_level;   // 0, 2 refused; 1 Med/High; 3+ also Vhi; negative as 1
    uint8_t unused[5];
};
static_assert(sizeof(SystemConfig) == 102);

// The frame drawn around the current library pattern.
struct MarkerFrame {
    int16_t x1, y1, x2, y2;
};
